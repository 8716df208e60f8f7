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

// Shows a run of whole characters of the set the terminal does not use, and ASCII: converted in
// one call where the converter takes it all, else character by character, escaped where one is
// lacking. Each byte is given room for four.
static char *put_converted(char *out, const unsigned char *run, size_t size, bool run_utf8,
                           charset_converter convert)
{
    if (size == 0)
        return out;
    if (convert != NULL) {
        size_t done = convert((const char *)run, size, out, 4 * size);
        if (done > 0)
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
        if (length == 1) {
            *out++ = (char)run[at];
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
// it, and, on a CP949 terminal, not text that is read as UTF-8. Most texts are, and cost this one
// pass.
static bool shown_as_is(const unsigned char *text, size_t size, bool utf8_terminal)
{
    bool ascii = true;
    for (size_t at = 0; at < size;) {
        unsigned char byte = text[at];
        if (byte < 0x80) {
            if (is_control(byte))
                return false;
            at++;
            continue;
        }
        ascii = false;
        int length = utf8_terminal ? utf8_character(text + at, size - at)
                                   : cp949_character(text + at, size - at);
        if (length <= 0 || (utf8_terminal && byte == 0xc2 && text[at + 1] <= 0x9f))
            return false;
        at += (size_t)length;
    }
    return utf8_terminal || ascii || !utf8_valid(text, size);
}

// The text as a terminal of the given set shows it.
static char *put_for_terminal(char *out, const unsigned char *text, size_t size,
                              bool utf8_terminal, charset_converter convert)
{
    if (shown_as_is(text, size, utf8_terminal)) {
        memcpy(out, text, size);
        return out + size;
    }
    bool utf8_text = utf8_valid(text, size) ||
                     (!cp949_valid(text, size) &&
                      bytes_outside(utf8_character, text, size) <=
                          bytes_outside(cp949_character, text, size));
    character_reader first = utf8_text ? utf8_character : cp949_character;
    character_reader second = utf8_text ? cp949_character : utf8_character;

    // Characters to convert gather in a run from run_start to at, printable ASCII among them, and
    // go to the converter together when something else comes.
    const unsigned char *run_start = NULL;
    for (size_t at = 0; at < size;) {
        unsigned char byte = text[at];
        if (byte < 0x80 && !is_control(byte)) { // the same in both sets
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
        bool c1_control = utf8_character_here && length == 2 && byte == 0xc2 &&
                          text[at + 1] <= 0x9f; // U+0080 to U+009F
        if (length >= 2 && !c1_control && utf8_character_here != utf8_terminal) {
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
        } else if (length == 1) {
            out = put_caret(out, byte);
        } else if (c1_control) {
            out = put_code_point(out, text[at + 1]);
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
                               form == TEXT_TERMINAL_UTF8, convert);
    }
    *out++ = '\n';
    return (size_t)(out - line);
}
