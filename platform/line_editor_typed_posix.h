// What the line editor (line_editor_posix.cpp) makes of what is typed, apart from the terminal
// and the library so that it can be tested alone: the bytes read, decoded into characters, and
// the lines typed, kept for Up and Down.
#pragma once

#include <stddef.h>
#include <wchar.h>

// Decodes typed bytes, one at a time, in the locale's character set (LC_CTYPE).
struct typed_decoder {
    mbstate_t state;
    bool within; // bytes of a character have come, not all of them yet
};

// Takes the next byte: true when it completes a character, which is stored in *character. False
// while a character is not complete yet, and for a byte that starts no character, which is
// dropped, as the library's own read does. A character cut short by a byte that does not belong
// to it is dropped, and the byte taken as the start of the next.
bool decode_typed_byte(typed_decoder *d, char byte, wchar_t *character);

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

// Whether the line on show is the one being typed, not a kept one.
bool typed_line_shown(const kept_lines *k);

// Holds the line being typed (size bytes) while kept lines are on show. False when there is no
// memory for it.
bool hold_typed_line(kept_lines *k, const char *line, size_t size);

// Shows the line step lines older or newer (kept_line_there), and returns its text: a kept line,
// or below the newest the line that was being typed, as held.
const char *step_kept_lines(kept_lines *k, int step);

// Frees every line kept or held.
void kept_lines_clear(kept_lines *k);
