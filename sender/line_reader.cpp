#include "line_reader.h"

#include <string.h>

void line_reader_start(line_reader *r, long (*read)(char *buf, size_t size))
{
    r->read = read;
    r->start = r->end = 0;
    r->held_cr = r->piece_full = r->done = r->failed = false;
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
    long got = 0;
    if (!r->done) {
        got = r->read(r->data + held, sizeof r->data - held);
        r->done = got <= 0;
        r->failed = got < 0;
    }
    if (got <= 0) {
        r->end = held; // a CR at the very end stays a CR
        return held > 0;
    }

    size_t length = held + (size_t)got, kept = 0, at = 0;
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
    return kept > 0 || refill(r); // a lone held CR leaves nothing yet: read on
}

size_t read_line(line_reader *r, char *line, size_t max)
{
    // A line of exactly max bytes (or a multiple) ends with its line end after the last full
    // piece: that line end closes the line. Were it read as a line of its own, it would be an
    // empty one, which ends the sender and loses all the input after it.
    if (r->piece_full) {
        r->piece_full = false;
        if ((r->start < r->end || refill(r)) && r->data[r->start] == '\n')
            r->start++;
    }
    size_t n = 0;
    while (n < max) {
        if (r->start == r->end && !refill(r))
            break;
        const char *from = r->data + r->start;
        size_t take = r->end - r->start;
        if (take > max - n)
            take = max - n;
        const char *lf = (const char *)memchr(from, '\n', take);
        if (lf != NULL)
            take = (size_t)(lf - from) + 1;
        memcpy(line + n, from, take);
        n += take;
        r->start += take;
        if (lf != NULL)
            break;
    }
    line[n] = '\0';
    r->piece_full = n > 0 && n == max && line[n - 1] != '\n';
    return r->failed ? 0 : n;
}

size_t line_message(char *line)
{
    size_t length = strlen(line);
    if (length >= 1 && line[length - 1] == '\n')
        line[--length] = '\0';
    return length;
}
