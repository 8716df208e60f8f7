// What the line editor (line_editor_posix.cpp) makes of what is typed, apart from the terminal
// and the library so that it can be tested alone: the bytes read, decoded into characters, and
// the lines typed, kept for Up and Down.
#pragma once

#include <stddef.h>
#include <wchar.h>

// A typed byte that is no character of the locale's set (one that starts none, or the start of a
// character cut short) is kept, as the character KEPT_BYTE plus the byte's value: a lone
// surrogate, which no character of any set decodes to, so that on the way back it is recognised
// and sent as the byte it was. The editor shows it escaped (\U+DCE9 for 0xE9).
enum { KEPT_BYTE = 0xdc00 };

// Decodes typed bytes in the locale's character set (LC_CTYPE). Starts zeroed.
struct typed_decoder {
    char bytes[8]; // taken, not decoded yet: at most a character's worth
    size_t count;
};

void take_typed_byte(typed_decoder *d, char byte);

// Gives the next character of the bytes taken: true with it in *character, false while the bytes
// taken may still become a character, or when none are left. Unless ended, a character's first
// bytes wait for the rest; once ended (no more bytes come), they are kept bytes.
bool typed_character(typed_decoder *d, bool ended, wchar_t *character);

// Text in the locale's set, as typed or kept, into the characters the decoder makes of it: out
// has room for size characters. Returns their number.
size_t typed_text_characters(const char *text, size_t size, wchar_t *out);

// The editor's characters back into the bytes typed: out has room for MB_CUR_MAX bytes for each
// character. Returns the number of bytes.
size_t characters_typed_text(const wchar_t *characters, size_t count, char *out);

// Turns the line ends of pasted text (CR LF, CR alone, LF) into line feeds, in place, and
// returns the text's new size. Terminals paste a line break as CR, the key Enter sends.
size_t pasted_line_feeds(char *text, size_t size);

// The lines kept for Up and Down, as many as the Windows console keeps by default; in memory, for
// this run only. A line typed twice in a row is kept once.
enum { HISTORY_LINES = 50 };

// The lines typed, oldest first, each as typed, without its line feed. The library's own history
// drops a space at the end of a line it brings back (and so empties a line of one space): the
// editor keeps the lines itself and puts them back byte for byte. Starts zeroed.
struct kept_lines {
    char *kept[HISTORY_LINES];
    int kept_count;
    int shown;   // the kept line on show; kept_count while it is the line being typed
    char *typed; // the line being typed, kept while an older one is on show
};

// Keeps a line sent (count bytes with its line feed) for Up and Down.
void keep_line(kept_lines *k, const char *line, size_t count);

// A new line is being typed: it is the one on show.
void kept_lines_new_line(kept_lines *k);

// Whether the line step lines older (negative) or newer than the one on show is there: the
// oldest kept line has none older, the line being typed none newer.
bool kept_line_there(const kept_lines *k, int step);

bool typed_line_shown(const kept_lines *k);

// Holds the line being typed (size bytes) while kept lines are on show. False when there is no
// memory for it.
bool hold_typed_line(kept_lines *k, const char *line, size_t size);

// Shows the line step lines older or newer (kept_line_there), and returns its text: a kept line,
// or below the newest the line that was being typed, as held.
const char *step_kept_lines(kept_lines *k, int step);

void kept_lines_clear(kept_lines *k);
