#include "datagram_line.h"

#include <string.h>

#include "charsets.h"

static const char HEX[] = "0123456789abcdef";

static char *put_decimal(char *out, unsigned value)
{
    char digits[10];
    int n = 0;
    do
        digits[n++] = (char)('0' + value % 10);
    while ((value /= 10) != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// A control byte as caret notation: ESC shows as ^[, DEL as ^?.
static char *put_caret(char *out, unsigned char byte)
{
    *out++ = '^';
    *out++ = (char)(byte ^ 0x40);
    return out;
}

// A byte as \xHH.
static char *put_byte(char *out, unsigned char byte)
{
    *out++ = '\\';
    *out++ = 'x';
    *out++ = HEX[byte >> 4];
    *out++ = HEX[byte & 0xf];
    return out;
}

// A code point as \uXXXX, or \UXXXXXXXX past U+FFFF.
static char *put_code_point(char *out, uint32_t code)
{
    int digits = code > 0xffff ? 8 : 4;
    *out++ = '\\';
    *out++ = digits == 8 ? 'U' : 'u';
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        *out++ = HEX[(code >> shift) & 0xf];
    return out;
}

// The code point of a valid UTF-8 character of length bytes.
static uint32_t utf8_code_point(const unsigned char *c, int length)
{
    static const unsigned char LEAD_BITS[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    uint32_t code = c[0] & LEAD_BITS[length];
    for (int i = 1; i < length; i++)
        code = code << 6 | (c[i] & 0x3f);
    return code;
}

static bool is_control(unsigned char byte)
{
    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
}

typedef int (*character_reader)(const unsigned char *text, size_t size);

// How many bytes of text belong to no character when it is read in the set of character.
static size_t bytes_outside(character_reader character, const unsigned char *text, size_t size)
{
    size_t outside = 0;
    for (size_t at = 0; at < size;) {
        int length = character(text + at, size - at);
        if (length > 0) {
            at += (size_t)length;
        } else {
            outside++;
            at++;
        }
    }
    return outside;
}

// Characters that a terminal shows as something other than themselves, or not at all: the C1
// controls; the marks and embeddings that change the direction in which the text around them is
// laid out (U+202E, right-to-left override, shows what follows it backwards); and the characters
// of no width that hide where one word ends and another starts. Each is shown as its \uXXXX.
static bool shown_escaped(uint32_t code)
{
    return (code >= 0x80 && code <= 0x9f) || code == 0x061c || (code >= 0x200b && code <= 0x200f) ||
           (code >= 0x202a && code <= 0x202e) || (code >= 0x2060 && code <= 0x2064) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xfeff;
}

// The same for a UTF-8 character of length bytes. Only lead bytes C2, D8, E2 and EF start one of
// those, so the rest need no decoding.
static bool utf8_shown_escaped(const unsigned char *c, int length)
{
    unsigned char lead = c[0];
    if (lead != 0xc2 && lead != 0xd8 && lead != 0xe2 && lead != 0xef)
        return false;
    return shown_escaped(utf8_code_point(c, length));
}

// Whether size bytes of UTF-8 text hold a character that is shown escaped.
static bool holds_utf8_shown_escaped(const unsigned char *text, size_t size)
{
    for (size_t at = 0; at < size;) {
        int length = utf8_character(text + at, size - at);
        if (length <= 0)
            length = 1;
        else if (utf8_shown_escaped(text + at, length))
            return true;
        at += (size_t)length;
    }
    return false;
}

// Whether text is read as UTF-8. Text valid in both sets is read in the one in which it holds
// more Hangul syllables, UTF-8 on a tie (ASCII among them); text valid in one set only, in that
// one; text valid in neither, in the set that leaves fewer of its bytes outside characters (UTF-8
// on a tie). Decided from the bytes alone, so that every receiver reads a datagram alike.
static bool read_as_utf8(const unsigned char *text, size_t size)
{
    long utf8_syllables = utf8_hangul_syllables(text, size);
    long cp949_syllables = cp949_hangul_syllables(text, size);
    if (utf8_syllables >= 0 || cp949_syllables >= 0)
        return utf8_syllables >= cp949_syllables;
    return bytes_outside(utf8_character, text, size) <= bytes_outside(cp949_character, text, size);
}

// Shows a run of whole characters of the set the terminal does not use, and ASCII: converted in
// one call where the converter takes it all, else character by character, escaped where one is
// lacking. Each byte is given room for four. CP949 text converted for a UTF-8 terminal is looked
// at again in code points: should the system's converter turn a pair into a character that is
// shown escaped, that character is escaped. (UTF-8 characters of that kind never join a run.)
static char *put_converted(char *out, const unsigned char *run, size_t size, bool run_utf8,
                           charset_converter convert)
{
    if (size == 0)
        return out;
    if (convert != NULL) {
        size_t done = convert((const char *)run, size, out, 4 * size);
        if (done > 0 && (run_utf8 || !holds_utf8_shown_escaped((unsigned char *)out, done)))
            return out + done;
    }
    for (size_t at = 0; at < size;) {
        int length = run[at] < 0x80 ? 1
                     : run_utf8     ? utf8_character(run + at, size - at)
                                    : cp949_character(run + at, size - at);
        size_t done = length == 1 ? 0
                      : convert != NULL
                          ? convert((const char *)run + at, (size_t)length, out, 4 * (size_t)length)
                          : 0;
        const unsigned char *converted = (const unsigned char *)out;
        int converted_length = done > 0 && !run_utf8 ? utf8_character(converted, done) : 0;
        if (length == 1) {
            *out++ = (char)run[at];
        } else if (converted_length > 0 && (size_t)converted_length == done &&
                   utf8_shown_escaped(converted, converted_length)) {
            out = put_code_point(out, utf8_code_point(converted, converted_length));
        } else if (done > 0) {
            out += done;
        } else if (run_utf8) {
            out = put_code_point(out, utf8_code_point(run + at, length));
        } else {
            out = put_byte(out, run[at]);
            out = put_byte(out, run[at + 1]);
        }
        at += (size_t)length;
    }
    return out;
}

// Whether the terminal shows text as it is: whole characters of its set, none of which drives
// it or is shown escaped, read in the terminal's set. Most texts are, and cost this one pass; only
// a text that is not ASCII and is valid in both sets costs the count of its Hangul syllables.
// *line_feeds tells whether the text holds a line feed.
static bool shown_as_is(const unsigned char *text, size_t size, bool utf8_terminal,
                        bool *line_feeds)
{
    bool ascii = true;
    *line_feeds = false;
    for (size_t at = 0;;) {
        // Printable ASCII, most of most texts, in a loop of its own.
        while (at < size && text[at] >= 0x20 && text[at] < 0x7f)
            at++;
        if (at == size)
            break;
        unsigned char byte = text[at];
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7f) {
                if (byte == '\n')
                    *line_feeds = true;
                else if (byte != '\t')
                    return false;
            }
            at++;
            continue;
        }
        ascii = false;
        // Hangul, and the other three-byte characters whose lead byte puts no bound of its own on
        // the next byte and starts no character that is shown escaped, are taken at once.
        if (utf8_terminal && byte >= 0xe1 && byte <= 0xec && byte != 0xe2 && at + 3 <= size &&
            (text[at + 1] & 0xc0) == 0x80 && (text[at + 2] & 0xc0) == 0x80) {
            at += 3;
            continue;
        }
        int length = utf8_terminal ? utf8_character(text + at, size - at)
                                   : cp949_character(text + at, size - at);
        if (length <= 0 || (utf8_terminal && utf8_shown_escaped(text + at, length)))
            return false;
        at += (size_t)length;
    }
    if (ascii)
        return true;
    // Valid in the terminal's set: read in the other only where it is valid there too and holds
    // more Hangul syllables.
    long other = utf8_terminal ? cp949_hangul_syllables(text, size)
                               : utf8_hangul_syllables(text, size);
    if (other < 0 || (utf8_terminal && other == 0))
        return true;
    long own = utf8_terminal ? utf8_hangul_syllables(text, size)
                             : cp949_hangul_syllables(text, size);
    return utf8_terminal ? own >= other : own > other;
}

// A line feed of a text shown on a terminal: the system's line end, and the prefix, so that every
// line on the screen starts with the datagram's true source.
static char *put_line_break(char *out, const char *prefix, size_t prefix_length)
{
    memcpy(out, LINE_END, sizeof LINE_END - 1);
    out += sizeof LINE_END - 1;
    memcpy(out, prefix, prefix_length);
    return out + prefix_length;
}

// The text as a terminal of the given set shows it. Each line feed in it is followed by prefix.
static char *put_for_terminal(char *out, const unsigned char *text, size_t size,
                              bool utf8_terminal, charset_converter convert, const char *prefix,
                              size_t prefix_length)
{
    bool line_feeds;
    if (shown_as_is(text, size, utf8_terminal, &line_feeds)) {
        if (!line_feeds) {
            memcpy(out, text, size);
            return out + size;
        }
        for (;;) {
            const unsigned char *line_feed = (const unsigned char *)memchr(text, '\n', size);
            size_t length = line_feed != NULL ? (size_t)(line_feed - text) : size;
            memcpy(out, text, length);
            out += length;
            if (line_feed == NULL)
                return out;
            out = put_line_break(out, prefix, prefix_length);
            text += length + 1;
            size -= length + 1;
        }
    }
    bool utf8_text = read_as_utf8(text, size);
    character_reader first = utf8_text ? utf8_character : cp949_character;
    character_reader second = utf8_text ? cp949_character : utf8_character;

    // Characters to convert gather in a run from run_start to at, printable ASCII among them, and
    // go to the converter together when something else comes.
    const unsigned char *run_start = NULL;
    for (size_t at = 0; at < size;) {
        unsigned char byte = text[at];
        if (byte < 0x80 && byte != '\n' && !is_control(byte)) { // the same in both sets
            if (run_start == NULL)
                *out++ = (char)byte;
            at++;
            continue;
        }
        bool utf8_character_here = utf8_text;
        int length = byte < 0x80 ? 1 : first(text + at, size - at);
        if (length <= 0) {
            length = second(text + at, size - at);
            utf8_character_here = !utf8_text;
        }
        bool escaped = utf8_character_here && length >= 2 && utf8_shown_escaped(text + at, length);
        if (length >= 2 && !escaped && utf8_character_here != utf8_terminal) {
            if (run_start == NULL)
                run_start = text + at;
            at += (size_t)length;
            continue;
        }
        if (run_start != NULL) {
            out = put_converted(out, run_start, (size_t)(text + at - run_start), !utf8_terminal,
                                convert);
            run_start = NULL;
        }
        if (length <= 0) {
            out = put_byte(out, byte);
            length = 1;
        } else if (byte == '\n') {
            out = put_line_break(out, prefix, prefix_length);
        } else if (length == 1) {
            out = put_caret(out, byte);
        } else if (escaped) {
            out = put_code_point(out, utf8_code_point(text + at, length));
        } else {
            memcpy(out, text + at, (size_t)length);
            out += length;
        }
        at += (size_t)length;
    }
    if (run_start != NULL)
        out = put_converted(out, run_start, (size_t)(text + size - run_start), !utf8_terminal,
                            convert);
    return out;
}

size_t format_datagram_line(char *line, uint32_t address, unsigned port, const char *text,
                            text_form form, charset_converter convert)
{
    char *out = line;
    memcpy(out, "[UDP/", 5);
    out += 5;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out = put_decimal(out, (address >> shift) & 0xff);
        *out++ = shift > 0 ? '.' : ':';
    }
    out = put_decimal(out, port);
    *out++ = ']';
    *out++ = ' ';
    size_t length = strlen(text);
    if (form == TEXT_RAW) {
        memcpy(out, text, length);
        out += length;
    } else {
        out = put_for_terminal(out, (const unsigned char *)text, length,
                               form == TEXT_TERMINAL_UTF8, convert, line, (size_t)(out - line));
    }
    memcpy(out, LINE_END, sizeof LINE_END - 1);
    out += sizeof LINE_END - 1;
    return (size_t)(out - line);
}
