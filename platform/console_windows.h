// Between the Windows console's writes (console_windows.cpp) and their test: the bytes that go
// to a console.
#pragma once

#include <stddef.h>

// Copies size bytes of text into out as a console gets them, with a CR before each line feed
// that has none; *last is the byte written before text (0 before the first write), which it then
// makes text's last byte, so that a CR LF split over two writes stays one line end. out holds
// size bytes and one more for each line feed. Returns the count put in out.
size_t console_line_ends(const char *text, size_t size, char *last, char *out);
