// Lines from a byte stream, read the way a text-mode stream and fgets read them: CR LF is one line
// end, and one read gives at most a buffer's worth of a line, the rest coming with the next read.
// Unlike fgets, the line end that comes right after a full buffer's worth belongs to that piece:
// it is not handed out as an empty line of its own.
#pragma once

#include <stddef.h>

struct line_reader {
    // Where bytes come from: a positive count, 0 at the end, negative on an error.
    long (*read)(char *buf, size_t size);
    size_t start, end; // the bytes of data not yet handed out
    bool held_cr;      // the last read ended in a CR: the next byte tells whether it ends a line
    bool piece_full;   // the last line handed out filled the buffer: a line feed next is its end
    bool done;         // the source has ended or failed
    bool failed;
    char data[65536];
};

void line_reader_start(line_reader *r, long (*read)(char *buf, size_t size));

// Stores the next line into line, as fgets does with a buffer of max + 1 bytes: at most max bytes,
// through the line feed if one comes within them, then a NUL. A line feed that directly follows a
// piece of max bytes without one is passed over. Returns the number of bytes stored, 0 when there
// is nothing more (end of input or a read error).
size_t read_line(line_reader *r, char *line, size_t max);

// Cuts a line read into the message it carries and returns the message's length: the text ends at
// its first NUL, and one line feed at its end is not part of it. An empty message ends the sender.
size_t line_message(char *line);
