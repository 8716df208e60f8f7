// What the line editor (line_editor_posix.cpp) makes of what is typed, apart from the terminal
// and the library so that it can be tested alone: the bytes read, decoded into characters, and
// the lines typed, kept for Up and Down.
#pragma once

#include <stddef.h>
#include <wchar.h>

// A typed byte that is no character of the locale's set is kept as KEPT_BYTE plus its value: a
// lone surrogate, which no set decodes to, so that it goes back out as the byte it was. The editor
// shows it escaped (\U+DCE9 for 0xE9).
enum { KEPT_BYTE = 0xdc00 };

// In the locale's character set (LC_CTYPE). Starts zeroed.
struct typed_decoder {
    char bytes[8]; // taken, not decoded yet: at most a character's worth
    size_t count;
};

void take_typed_byte(typed_decoder *d, char byte);

// False while the bytes taken may still become a character, or when none are left. Once ended
// (no more bytes come), a character's first bytes are kept bytes.
bool typed_character(typed_decoder *d, bool ended, wchar_t *character);

// Text as typed, kept bytes included, into characters: out has room for size of them.
size_t typed_text_characters(const char *text, size_t size, wchar_t *out);

// Back into the bytes typed: out has room for MB_CUR_MAX bytes a character.
size_t characters_typed_text(const wchar_t *characters, size_t count, char *out);

// The row of a terminal of columns columns, counted from the prompt's first, on which the editor
// left its cursor after drawing prompt_count characters of its prompt's last line and the first
// before_cursor characters of the line: each character as wide as the editor draws it, a wide one
// that does not fit in what is left of a row put on the next, and the cursor after a full row at
// the start of the next.
size_t cursor_row(const wchar_t *prompt, size_t prompt_count, const wchar_t *line,
                  size_t before_cursor, size_t columns);

// CR LF and CR alone become LF, in place: terminals paste a line break as CR, as Enter sends it.
size_t pasted_line_feeds(char *text, size_t size);

// As many lines as the Windows console keeps by default; in memory, for this run only. A line
// typed twice in a row is kept once.
enum { HISTORY_LINES = 50 };

// Oldest first, without their line feeds. Kept here because the library's own history drops a
// space at the end of a line it brings back (and so empties a line of one space). Starts zeroed.
struct kept_lines {
    char *kept[HISTORY_LINES];
    int kept_count;
    int shown;   // the kept line on show; kept_count while it is the line being typed
    char *typed; // the line being typed, kept while an older one is on show
};

// The line sent: count bytes, its line feed included.
void keep_line(kept_lines *k, const char *line, size_t count);

void kept_lines_new_line(kept_lines *k);

// step is negative for older lines; the line being typed has none newer.
bool kept_line_there(const kept_lines *k, int step);

bool typed_line_shown(const kept_lines *k);

// The line being typed, held while kept lines are on show. False without memory.
bool hold_typed_line(kept_lines *k, const char *line, size_t size);

// Below the newest kept line comes the line that was being typed, as held.
const char *step_kept_lines(kept_lines *k, int step);

void kept_lines_clear(kept_lines *k);
