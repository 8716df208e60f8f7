// Buffered standard output. Both programs write through this buffer and flush it before they
// wait, so output costs one write per burst, yet nothing sits unseen while a program is idle.
#pragma once

#include <stddef.h>

// Bytes as they are: a datagram's text keeps its own line feeds.
void output_bytes(const char *bytes, size_t size);
// A text of the program's own: each of its line feeds is written as the system's line end
// (LINE_END, CR LF on Windows).
void output_text(const char *text);
void output_decimal(unsigned long value);

// Writes out what is buffered. False when standard output could not take it, this time or any
// time before (also inside output_bytes); the bytes are dropped then, so a lost reader never
// blocks the program.
bool output_flush(void);
