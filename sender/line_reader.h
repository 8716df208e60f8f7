// Lines from a byte stream, cut as a text-mode stream and fgets cut them: CR LF is one line end,
// and a line longer than the buffer comes in pieces. Unlike fgets, a line end right after a full
// piece ends that piece rather than making an empty line; a piece ends between characters (UTF-8
// or code page 949, recognised by the bytes); a UTF-8 byte-order mark at the start is dropped; and
// input that starts with a UTF-16 one (FF FE or FE FF) is read converted.
#pragma once

#include <stddef.h>

// From size bytes of little-endian UTF-16 (even; a high surrogate last only where the input ends)
// into the set typed lines use, with its replacement character for what it cannot hold. room is
// at least 3 bytes for every 2 of units. Returns the bytes written.
typedef size_t (*utf16_converter)(const char *units, size_t size, char *out, size_t room);

struct line_reader {
    // Where bytes come from: a positive count, 0 at the end, negative on an error.
    long (*read)(char *buf, size_t size);
    utf16_converter from_utf16; // NULL: UTF-16 input is read as bytes like any other
    size_t start, end; // the bytes of data not yet handed out
    bool at_start;     // nothing has been read yet: a byte-order mark may come first
    enum { BYTES, UTF16_LITTLE, UTF16_BIG } form; // of the input, recognised by its byte-order mark
    size_t raw_size;   // UTF-16 bytes read and not yet converted: an odd byte, a high surrogate
    bool held_cr;      // the last read ended in a CR: the next byte tells whether it ends a line
    bool piece_full;   // the last line handed out filled the buffer: a line feed next is its end
    bool line_open;    // the last line handed out did not end its line
    bool continues;    // the line just handed out is a later piece of a line, not its start
    bool done;         // the source has ended or failed
    bool failed;
    size_t carried;    // the bytes of a character that the last piece stopped before
    char carry[3];
    char data[65536];
    alignas(2) char raw[65536 / 3 * 2]; // UTF-16 as read, before it is converted into data
};

void line_reader_start(line_reader *r, long (*read)(char *buf, size_t size),
                       utf16_converter from_utf16 = NULL);

// As fgets with a buffer of max + 1 bytes, but a line feed right after a piece of max bytes is
// passed over. A full piece whose line goes on ends before a last character cut short: UTF-8
// first, else a lone code page 949 lead byte; bytes of neither set are cut at max, and the held
// bytes start the next piece. Returns the bytes stored, 0 at the end of input or a read error.
size_t read_line(line_reader *r, char *line, size_t max);

// The message a line carries: up to its first NUL, less one line feed at its end. Cut in place.
size_t line_message(char *line);

// Into max + 1 bytes. 0 ends the sender: the end of input, a read error, or an empty line where
// empty_line_ends. Other empty pieces (a later piece of a line that starts with NUL, any empty
// line from a file or a pipe, whose end says when it is done) are passed over.
size_t read_message(line_reader *r, char *message, size_t max, bool empty_line_ends);
