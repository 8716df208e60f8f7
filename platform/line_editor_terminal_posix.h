// The terminal while the line editor (line_editor_posix.cpp) holds it: its mode, put back before a
// signal ends or stops the sender, and the signals that the editor answers (stop, continue,
// resize), let through only while it waits for a key.
#pragma once

#include <histedit.h>

// Catches the signals the editor answers, and those that end or stop the sender, which put the
// terminal back first.
void catch_editor_signals(void);

// Around the library's reading of one line: notes the terminal's mode before the editor takes it,
// and holds off the signals the editor answers but while it waits for a key.
void terminal_editing_begin(void);
void terminal_editing_end(void);

// Waits for a key with the editor's signals let through, answers them between keys, and reads
// one byte. Returns 1, 0 at the end of input, -1 on an error.
int read_typed_byte(EditLine *el, char *byte);

// From the editor (line_editor_posix.cpp): the terminal's size has changed; the line is drawn
// again in place.
void redraw_resized(EditLine *el);
