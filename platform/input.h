// Standard input (input_posix.cpp, input_windows.cpp; the line editor, line_editor*_posix.cpp):
// reading it, whether a person types it, its echo, what was typed ahead, and UTF-16 input.
#pragma once

#include <stddef.h>

// A positive byte count, 0 at the end of input, negative on a read error. On Windows a Ctrl+Z
// byte ends the input, as in a text stream there (but not in UTF-16 input, known by its
// byte-order mark).
long read_input(char *buf, size_t size);

// A terminal (a Windows console): a person types it.
bool input_is_terminal(void);

// What the terminal that shows standard output shows of what read_input returns.
enum input_echo {
    ECHO_NONE,        // the input is not typed there
    ECHO_AS_READ,     // text without a line break at its end leaves the cursor after it, and the
                      // end of input (Ctrl-D) echoes nothing
    ECHO_WHOLE_LINES, // every read ends its line on the screen (a Windows console)
};
input_echo typed_input_echo(void);

// Throws away what was typed or pasted ahead at the terminal and not read, so that the shell
// does not run it; returns its size in bytes (0 where input is no terminal).
unsigned long discard_typed_ahead(void);

// Into the set that typed lines use: the locale's on POSIX systems (CP949 where the console's
// texts are, else UTF-8), the console's input code page on Windows. size bytes of little-endian
// units (a high surrogate last only where the input ends) into room bytes, at least 3 for every
// 2 of units; what the set lacks becomes '?' (U+FFFD in UTF-8). Returns the bytes written.
size_t utf16_to_input_text(const char *units, size_t size, char *out, size_t room);

// When standard input and output are both terminals and the system leaves editing to programs,
// read_input hands out lines as the user edited them, each with its line feed. The editor draws
// the prompt's last line again when it redraws the line.
void line_editing_start(const char *prompt);
