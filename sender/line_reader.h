// Lines from a byte stream, read the way a text-mode stream and fgets read them: CR LF is one line
// end, and one read gives at most a buffer's worth of a line, the rest coming with the next read.
// Unlike fgets, the line end that comes right after a full buffer's worth belongs to that piece:
// it is not handed out as an empty line of its own. And unlike fgets, a piece of a long line ends
// between characters (UTF-8 or code page 949, recognised by the bytes), and a UTF-8 byte-order mark at
// the very start of the input is not part of it.
#pragma once

#include <stddef.h>

struct line_reader {
    // Where bytes come from: a positive count, 0 at the end, negative on an error.
    long (*read)(char *buf, size_t size);
    size_t start, end; // the bytes of data not yet handed out
    bool at_start;     // nothing has been read yet: a byte-order mark may come first
    bool held_cr;      // the last read ended in a CR: the next byte tells whether it ends a line
    bool piece_full;   // the last line handed out filled the buffer: a line feed next is its end
    bool line_open;    // the last line handed out did not end its line
    bool continues;    // the line just handed out is a later piece of a line, not its start
    bool done;         // the source has ended or failed
    bool failed;
    size_t carried;    // the bytes of a character that the last piece stopped before
    char carry[3];
    char data[65536];
};

void line_reader_start(line_reader *r, long (*read)(char *buf, size_t size));

// Stores the next line into line, as fgets does with a buffer of max + 1 bytes: at most max bytes,
// through the line feed if one comes within them, then a NUL. A line feed that directly follows a
// piece of max bytes without one is passed over. Such a piece ends between characters, though:
// when its bytes are UTF-8 up to a last character cut short, it ends before that character;
// failing that, when they are code page 949 up to a lone lead byte, before that byte. The next
// piece starts with what was held back, and the one so cut short is not full. Bytes of neither
// set are cut at max. Returns the number of bytes stored, 0 when there is nothing more (end of
// input or a read error).
size_t read_line(line_reader *r, char *line, size_t max);

// Cuts a line read into the message it carries and returns the message's length: the text ends at
// its first NUL, and one line feed at its end is not part of it.
size_t line_message(char *line);

// Reads the next message into message (max + 1 bytes) and returns its length; 0 ends the sender:
// the end of input, a read error, or a line whose text is empty. A later piece of a line whose text
// is empty (it starts with NUL) is no empty line: it is passed over, and the next piece read.
size_t read_message(line_reader *r, char *message, size_t max);
