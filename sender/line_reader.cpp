#include "line_reader.h"

#include <string.h>

#include "charsets.h"

void line_reader_start(line_reader *r, long (*read)(char *buf, size_t size),
                       utf16_converter from_utf16)
{
    r->read = read;
    r->from_utf16 = from_utf16;
    r->start = r->end = r->carried = r->raw_size = 0;
    r->at_start = true;
    r->form = line_reader::BYTES;
    r->held_cr = r->piece_full = r->line_open = r->continues = r->done = r->failed = false;
}

static const char BYTE_ORDER_MARK[] = "\xef\xbb\xbf";

// Whether the n bytes (1 or more) read first may still become a byte-order mark as more come.
static bool mark_begun(const char *buf, size_t n)
{
    if (n < 3 && memcmp(buf, BYTE_ORDER_MARK, n) == 0)
        return true;
    return n < 2 && (buf[0] == '\xff' || buf[0] == '\xfe');
}

// Converts every whole code unit held in raw but a last high surrogate, which waits for its pair unless
// the input has ended.
static size_t convert_utf16(line_reader *r, char *buf, size_t size, bool ended)
{
    size_t units = r->raw_size & ~(size_t)1;
    if (r->form == line_reader::UTF16_BIG)
        for (size_t i = 0; i < units; i += 2) {
            char high = r->raw[i];
            r->raw[i] = r->raw[i + 1];
            r->raw[i + 1] = high;
        }
    if (!ended && units > 0 && (r->raw[units - 1] & 0xfc) == 0xd8)
        units -= 2;
    size_t n = r->from_utf16(r->raw, units, buf, size);
    size_t left = r->raw_size - units;
    if (r->form == line_reader::UTF16_BIG && left >= 2) { // the held surrogate, back as it came
        char high = r->raw[units];
        r->raw[units] = r->raw[units + 1];
        r->raw[units + 1] = high;
    }
    memmove(r->raw, r->raw + units, left);
    r->raw_size = left;
    if (ended && left > 0) {
        // Half a code unit at the end is no character: it is sent as the replacement of one.
        alignas(2) static const char REPLACEMENT[] = "\xfd\xff";
        n += r->from_utf16(REPLACEMENT, 2, buf + n, size - n);
        r->raw_size = 0;
    }
    return n;
}

static size_t read_utf16(line_reader *r, char *buf, size_t size)
{
    // Each 2 bytes of UTF-16 give at most 3 bytes of text.
    size_t most = size / 3 * 2;
    if (most > sizeof r->raw)
        most = sizeof r->raw;
    long got = most > r->raw_size ? r->read(r->raw + r->raw_size, most - r->raw_size) : 0;
    if (got > 0)
        r->raw_size += (size_t)got;
    r->done = got <= 0;
    r->failed = got < 0;
    return r->failed ? 0 : convert_utf16(r, buf, size, r->done);
}

// A UTF-8 byte-order mark at the very start (some editors save one) is dropped, even when it
// comes in reads of fewer bytes; a UTF-16 one means the rest is read converted.
static size_t read_text(line_reader *r, char *buf, size_t size)
{
    if (r->form != line_reader::BYTES)
        return read_utf16(r, buf, size);
    // The first read is one that fits the buffer of UTF-16 bytes, should the input be such.
    size_t room = size;
    if (r->at_start && size > sizeof r->raw)
        size = sizeof r->raw;
    long got = r->read(buf, size);
    size_t n = got > 0 ? (size_t)got : 0;
    if (r->at_start) {
        r->at_start = false;
        while (got > 0 && mark_begun(buf, n)) {
            got = r->read(buf + n, size - n);
            if (got > 0)
                n += (size_t)got;
        }
        if (n >= 3 && memcmp(buf, BYTE_ORDER_MARK, 3) == 0) {
            n -= 3;
            memmove(buf, buf + 3, n);
        } else if (n >= 2 && r->from_utf16 != NULL &&
                   (memcmp(buf, "\xff\xfe", 2) == 0 || memcmp(buf, "\xfe\xff", 2) == 0)) {
            r->form = buf[0] == '\xff' ? line_reader::UTF16_LITTLE : line_reader::UTF16_BIG;
            r->raw_size = n - 2;
            memcpy(r->raw, buf + 2, r->raw_size);
            r->done = got <= 0;
            r->failed = got < 0;
            return r->failed ? 0 : convert_utf16(r, buf, room, r->done);
        }
    }
    r->done = got <= 0;
    r->failed = got < 0;
    return n;
}

// Reads more bytes into the empty buffer and turns every CR LF into LF. A CR that ends what was
// read is held back until the next read shows what follows it.
static bool refill(line_reader *r)
{
    size_t held = r->held_cr ? 1 : 0;
    r->start = r->end = 0;
    r->held_cr = false;
    if (held)
        r->data[0] = '\r';
    size_t got = 0;
    if (!r->done)
        got = read_text(r, r->data + held, sizeof r->data - held);
    if (got == 0 && r->done) {
        r->end = held; // a CR at the very end stays a CR
        return held > 0;
    }

    size_t length = held + got, kept = 0, at = 0;
    for (;;) {
        const char *cr = (const char *)memchr(r->data + at, '\r', length - at);
        size_t stop = cr ? (size_t)(cr - r->data) : length;
        if (kept != at)
            memmove(r->data + kept, r->data + at, stop - at);
        kept += stop - at;
        at = stop;
        if (cr == NULL)
            break;
        if (at + 1 == length) {
            r->held_cr = true;
            break;
        }
        if (r->data[at + 1] != '\n')
            r->data[kept++] = '\r';
        at++;
    }
    r->end = kept;
    return kept > 0 || refill(r); // a lone held CR, or a byte-order mark, leaves nothing yet
}

// How many bytes of a full piece to hand out so that it ends between characters. A piece so
// short that a character fills it goes whole, as bytes of neither set do.
static size_t whole_characters(const char *piece, size_t size)
{
    const unsigned char *text = (const unsigned char *)piece;
    // A piece that ends in a byte below 0x80 ends between characters in both sets.
    if (text[size - 1] < 0x80)
        return size;
    int stop = CHARACTER_INVALID;
    size_t at = utf8_prefix(text, size, &stop);
    if (at == size)
        return size;
    if (stop == CHARACTER_CUT_SHORT)
        return at > 0 ? at : size;
    if (size > 1 && cp949_character(text + size - 1, 1) == CHARACTER_CUT_SHORT &&
        cp949_valid(text, size - 1))
        return size - 1;
    return size;
}

// Whether the line ends with the next byte: a line feed, which is then taken, or the end of
// input. A failed read does not tell, so it does not end the line here.
static bool line_ends_next(line_reader *r)
{
    if (r->start == r->end && !refill(r))
        return !r->failed;
    if (r->data[r->start] != '\n')
        return false;
    r->start++;
    return true;
}

size_t read_line(line_reader *r, char *line, size_t max)
{
    // The line end right after a full piece closes that piece's line: read as a line of its own,
    // it would be an empty one, which ends the sender and loses the input after it.
    bool continues = r->line_open;
    if (r->piece_full) {
        r->piece_full = false;
        if ((r->start < r->end || refill(r)) && r->data[r->start] == '\n') {
            r->start++;
            continues = false;
        }
    }
    // A character that the last piece stopped before starts this one.
    size_t n = r->carried;
    if (n > 0) {
        memcpy(line, r->carry, n);
        r->carried = 0;
    }
    bool ended = false; // by a line feed
    while (n < max) {
        if (r->start == r->end && !refill(r))
            break;
        const char *from = r->data + r->start;
        size_t take = r->end - r->start;
        if (take > max - n)
            take = max - n;
        const char *lf = (const char *)memchr(from, '\n', take);
        if (lf != NULL) {
            take = (size_t)(lf - from) + 1;
            ended = true;
        }
        memcpy(line + n, from, take);
        n += take;
        r->start += take;
        if (ended)
            break;
    }
    r->continues = continues;
    r->line_open = n > 0 && !ended;
    bool failed = r->failed;
    // Only a piece that fills the buffer without a line feed may end inside a character: the
    // check costs nothing on shorter lines.
    if (r->line_open && n == max) {
        size_t whole = whole_characters(line, n);
        // Cut short, the piece would split a line that fits in one: when the line ends right
        // after it, it goes whole, and that line end with it.
        if (whole < n && line_ends_next(r)) {
            whole = n;
            r->line_open = false;
        }
        r->carried = n - whole;
        memcpy(r->carry, line + whole, r->carried);
        n = whole;
        r->piece_full = r->carried == 0 && r->line_open;
    }
    line[n] = '\0';
    return failed ? 0 : n;
}

size_t line_message(char *line)
{
    size_t length = strlen(line);
    if (length >= 1 && line[length - 1] == '\n')
        line[--length] = '\0';
    return length;
}

size_t read_message(line_reader *r, char *message, size_t max, bool empty_line_ends)
{
    for (;;) {
        if (read_line(r, message, max) == 0)
            return 0;
        size_t length = line_message(message);
        if (length > 0 || (empty_line_ends && !r->continues))
            return length;
    }
}
