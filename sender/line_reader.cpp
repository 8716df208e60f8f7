#include "line_reader.h"

#include <string.h>

#include "charsets.h"

void line_reader_start(line_reader *r, long (*read)(char *buf, size_t size))
{
    r->read = read;
    r->start = r->end = r->carried = 0;
    r->at_start = true;
    r->held_cr = r->piece_full = r->line_open = r->continues = r->done = r->failed = false;
}

static const char BYTE_ORDER_MARK[] = "\xef\xbb\xbf";

// Reads into buf and returns how many bytes of text came; marks the end or a failure of the
// source. A UTF-8 byte-order mark at the very start of the input is not text (files saved by
// some editors begin with one): it is dropped, even when it comes in reads of fewer bytes.
static size_t read_text(line_reader *r, char *buf, size_t size)
{
    long got = r->read(buf, size);
    size_t n = got > 0 ? (size_t)got : 0;
    if (r->at_start) {
        r->at_start = false;
        while (got > 0 && n < 3 && memcmp(buf, BYTE_ORDER_MARK, n) == 0) {
            got = r->read(buf + n, size - n);
            if (got > 0)
                n += (size_t)got;
        }
        if (n >= 3 && memcmp(buf, BYTE_ORDER_MARK, 3) == 0) {
            n -= 3;
            memmove(buf, buf + 3, n);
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

size_t read_line(line_reader *r, char *line, size_t max)
{
    // A line whose last piece fills the buffer (a line of exactly max bytes, say) ends with its
    // line end right after that piece: that line end closes the line. Were it read as a line of
    // its own, it would be an empty one, which ends the sender and loses all the input after it.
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
    // Only a piece that fills the buffer without a line feed may end inside a character: the
    // check costs nothing on shorter lines.
    if (r->line_open && n == max) {
        size_t whole = whole_characters(line, n);
        r->carried = n - whole;
        memcpy(r->carry, line + whole, r->carried);
        n = whole;
        r->piece_full = r->carried == 0;
    }
    line[n] = '\0';
    return r->failed ? 0 : n;
}

size_t line_message(char *line)
{
    size_t length = strlen(line);
    if (length >= 1 && line[length - 1] == '\n')
        line[--length] = '\0';
    return length;
}

size_t read_message(line_reader *r, char *message, size_t max)
{
    for (;;) {
        if (read_line(r, message, max) == 0)
            return 0;
        size_t length = line_message(message);
        if (length > 0 || !r->continues)
            return length;
    }
}
