#include "datagram_line.h"

#include <string.h>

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

// Where the line is written, and where on the screen it stands.
struct screen {
    char *out;
    unsigned column;  // where the next character goes, when rows are wrapped
    unsigned columns; // 0: rows are not wrapped
    unsigned indent;  // of a row that goes on with the text
    const char *prefix;
    size_t prefix_length;
};

// The rest of the text goes on in the next row, after the indent.
static void next_row(screen *s)
{
    memcpy(s->out, LINE_END, sizeof LINE_END - 1);
    s->out += sizeof LINE_END - 1;
    memset(s->out, ' ', s->indent);
    s->out += s->indent;
    s->column = s->indent;
}

// Bytes that take the given columns, in the row where they fit whole.
static void put_shown(screen *s, const void *bytes, size_t size, unsigned columns)
{
    if (s->columns != 0 && s->column + columns > s->columns)
        next_row(s);
    memcpy(s->out, bytes, size);
    s->out += size;
    s->column += columns;
}

// Printable ASCII, one column each, as many to a row as fit.
static void put_ascii(screen *s, const unsigned char *text, size_t size)
{
    while (s->columns != 0 && s->column + size > s->columns) {
        size_t fit = s->column < s->columns ? s->columns - s->column : 0;
        memcpy(s->out, text, fit);
        s->out += fit;
        text += fit;
        size -= fit;
        next_row(s);
    }
    memcpy(s->out, text, size);
    s->out += size;
    s->column += (unsigned)size;
}

// A line feed of the text: the system's line end, and the prefix, so that every line on the
// screen starts with the datagram's true source.
static void put_line_feed(screen *s)
{
    memcpy(s->out, LINE_END, sizeof LINE_END - 1);
    s->out += sizeof LINE_END - 1;
    memcpy(s->out, s->prefix, s->prefix_length);
    s->out += s->prefix_length;
    s->column = (unsigned)s->prefix_length;
}

// A tab where rows are wrapped is the spaces up to the next multiple of eight, as the terminal's
// own tab stops would most often put them, but counted.
static void put_tab(screen *s)
{
    if (s->columns == 0) {
        *s->out++ = '\t';
        return;
    }
    unsigned spaces = 8 - s->column % 8;
    if (s->column + spaces > s->columns) {
        next_row(s);
        spaces = 8 - s->column % 8;
    }
    put_shown(s, "        ", spaces, spaces);
}

// A control byte as caret notation: ESC shows as ^[, DEL as ^?.
static void put_caret(screen *s, unsigned char byte)
{
    const char shown[2] = {'^', (char)(byte ^ 0x40)};
    put_shown(s, shown, 2, 2);
}

// A byte as \xHH.
static void put_byte(screen *s, unsigned char byte)
{
    const char shown[4] = {'\\', 'x', HEX[byte >> 4], HEX[byte & 0xf]};
    put_shown(s, shown, 4, 4);
}

// A pair of code page 949 that the system does not know, as \xHH\xHH.
static void put_pair_bytes(screen *s, const unsigned char *pair)
{
    const char shown[8] = {'\\', 'x', HEX[pair[0] >> 4], HEX[pair[0] & 0xf],
                           '\\', 'x', HEX[pair[1] >> 4], HEX[pair[1] & 0xf]};
    put_shown(s, shown, 8, 8);
}

// A code point as \uXXXX, or \UXXXXXXXX past U+FFFF.
static void put_code_point(screen *s, uint32_t code)
{
    char shown[10];
    int digits = code > 0xffff ? 8 : 4;
    shown[0] = '\\';
    shown[1] = digits == 8 ? 'U' : 'u';
    for (int i = 0; i < digits; i++)
        shown[2 + i] = HEX[(code >> 4 * (digits - 1 - i)) & 0xf];
    put_shown(s, shown, (size_t)digits + 2, (unsigned)digits + 2);
}

// A UTF-8 character on a UTF-8 terminal: itself, or escaped.
static void put_utf8(screen *s, const unsigned char *character, int length)
{
    uint32_t code = utf8_code_point(character, length);
    if (code_point_escaped(code))
        put_code_point(s, code);
    else
        put_shown(s, character, (size_t)length, code_point_columns(code));
}

// Text in the terminal's set, as its converter gives it: whole characters, none of them controls.
static void put_converted(screen *s, text_form form, const unsigned char *text, size_t size)
{
    for (size_t at = 0; at < size;) {
        int length = text[at] < 0x80          ? 1
                     : form == TEXT_TERMINAL_UTF8 ? utf8_character(text + at, size - at)
                                                  : 2;
        if (length <= 0 || at + (size_t)length > size)
            return; // never, from the system's converter
        if (length == 1)
            put_ascii(s, text + at, 1);
        else if (form == TEXT_TERMINAL_UTF8)
            put_utf8(s, text + at, length);
        else
            put_shown(s, text + at, 2, 2); // every character of two bytes takes two columns
        at += (size_t)length;
    }
}

// Whether a pair of code page 949 is one of EUC-KR (KS X 1001): both bytes A1 to FE.
static bool euc_kr_pair(const unsigned char *pair)
{
    return pair[0] >= 0xa1 && pair[1] >= 0xa1;
}

// A character of code page 949 that EUC-KR lacks (the extension's), as its \uXXXX.
static void put_cp949_code_point(screen *s, const line_format *format, const unsigned char *pair)
{
    unsigned char utf8[4];
    size_t done = format->cp949_to_utf8 != NULL
                      ? format->cp949_to_utf8((const char *)pair, 2, (char *)utf8, sizeof utf8)
                      : 0;
    if (done > 0 && utf8_character(utf8, done) == (int)done)
        put_code_point(s, utf8_code_point(utf8, (int)done));
    else
        put_pair_bytes(s, pair);
}

// A run of whole characters of the set the terminal does not use, and printable ASCII: converted
// in one call where the converter takes it all, else character by character, escaped where one is
// lacking.
static void put_run(screen *s, const line_format *format, const unsigned char *run, size_t size,
                    bool utf8_run)
{
    unsigned char converted[4 * MESSAGE_MAX];
    charset_converter convert = format->to_terminal;
    size_t done = convert != NULL ? convert((const char *)run, size, (char *)converted, 4 * size)
                                  : 0;
    if (done > 0) {
        put_converted(s, format->form, converted, done);
        return;
    }
    for (size_t at = 0; at < size;) {
        if (run[at] < 0x80) {
            put_ascii(s, run + at, 1);
            at++;
            continue;
        }
        int length = utf8_run ? utf8_character(run + at, size - at)
                              : cp949_character(run + at, size - at);
        done = convert != NULL ? convert((const char *)run + at, (size_t)length,
                                         (char *)converted, 4 * (size_t)length)
                               : 0;
        if (done > 0)
            put_converted(s, format->form, converted, done);
        else if (utf8_run)
            put_code_point(s, utf8_code_point(run + at, length));
        else
            put_pair_bytes(s, run + at);
        at += (size_t)length;
    }
}

typedef int (*character_reader)(const unsigned char *text, size_t size);

// Whether the text, read in the terminal's own set, is only printable ASCII and Hangul syllables
// (most of Korean and English text, none of it escaped) that fit the row: the terminal then
// shows it as it is, and it costs this one pass. In CP949 the 2,350 syllables of KS X 1001 fill
// rows B0 to C8 (trail bytes A1 to FE), in EUC-KR too.
static bool shown_as_is(const screen *s, const unsigned char *text, size_t size, bool utf8)
{
    size_t columns = 0;
    for (size_t at = 0; at < size;) {
        unsigned char byte = text[at];
        if (byte >= 0x20 && byte < 0x7f) {
            columns++;
            at++;
            continue;
        }
        if (utf8 && byte >= 0xea && byte <= 0xed && at + 3 <= size &&
            (text[at + 1] & 0xc0) == 0x80 && (text[at + 2] & 0xc0) == 0x80) {
            uint32_t code = utf8_code_point(text + at, 3);
            if (code < 0xac00 || code > 0xd7a3)
                return false;
            at += 3;
        } else if (!utf8 && byte >= 0xb0 && byte <= 0xc8 && at + 2 <= size && text[at + 1] >= 0xa1 &&
                   text[at + 1] <= 0xfe) {
            at += 2;
        } else {
            return false;
        }
        columns += 2;
    }
    return s->columns == 0 || s->column + columns <= s->columns;
}

// The text as the terminal shows it, read in the given set.
static void put_for_terminal(screen *s, const line_format *format, const unsigned char *text,
                             size_t size, text_charset charset)
{
    text_form form = format->form;
    if ((charset == TEXT_IN_UTF8) == (form == TEXT_TERMINAL_UTF8) &&
        shown_as_is(s, text, size, charset == TEXT_IN_UTF8)) {
        memcpy(s->out, text, size);
        s->out += size;
        return;
    }
    character_reader first = charset == TEXT_IN_UTF8 ? utf8_character : cp949_character;
    character_reader second = charset == TEXT_IN_UTF8 ? cp949_character : utf8_character;
    // Characters to convert gather in a run from run to at, printable ASCII among them, and go to
    // the converter together when something else comes.
    const unsigned char *run = NULL;
    bool utf8_run = false;
    size_t at = 0;
    while (at < size) {
        size_t ascii = at;
        while (ascii < size && text[ascii] >= 0x20 && text[ascii] < 0x7f)
            ascii++;
        if (ascii > at) {
            if (run == NULL)
                put_ascii(s, text + at, ascii - at);
            at = ascii;
            continue;
        }
        const unsigned char *c = text + at;
        bool utf8 = charset == TEXT_IN_UTF8;
        int length;
        // Most of UTF-8 text past ASCII is characters of three bytes whose lead byte puts no
        // bound of its own on the next (Hangul among them): their form needs no more test.
        if (utf8 && c[0] >= 0xe1 && c[0] <= 0xec && at + 3 <= size && (c[1] & 0xc0) == 0x80 &&
            (c[2] & 0xc0) == 0x80) {
            length = 3;
        } else {
            length = c[0] < 0x80 ? 1 : first(c, size - at);
            if (length <= 0) {
                length = second(c, size - at);
                utf8 = !utf8;
            }
        }
        // What needs converting joins the run; anything else ends it first.
        bool convert = false;
        uint32_t escaped = 0, code = 0;
        if (length >= 2 && utf8) {
            code = utf8_code_point(c, length);
            escaped = code_point_escaped(code) ? code : 0;
            convert = escaped == 0 && form != TEXT_TERMINAL_UTF8;
        } else if (length == 2) {
            escaped = cp949_escaped_code(c[0], c[1]);
            convert = escaped == 0 && form == TEXT_TERMINAL_UTF8;
        }
        if (convert) {
            if (run == NULL) {
                run = c;
                utf8_run = utf8;
            }
            at += (size_t)length;
            continue;
        }
        if (run != NULL) {
            put_run(s, format, run, (size_t)(c - run), utf8_run);
            run = NULL;
        }
        if (length <= 0) {
            put_byte(s, c[0]);
            length = 1;
        } else if (c[0] == '\n') {
            put_line_feed(s);
        } else if (c[0] == '\t') {
            put_tab(s);
        } else if (length == 1) {
            put_caret(s, c[0]);
        } else if (escaped != 0) {
            put_code_point(s, escaped);
        } else if (utf8) {
            put_shown(s, c, (size_t)length, code_point_columns(code));
        } else if (form == TEXT_TERMINAL_EUC_KR && !euc_kr_pair(c)) {
            put_cp949_code_point(s, format, c);
        } else {
            put_shown(s, c, 2, 2);
        }
        at += (size_t)length;
    }
    if (run != NULL)
        put_run(s, format, run, (size_t)(text + size - run), utf8_run);
}

size_t format_datagram_line(char *line, const line_format *format, uint32_t address,
                            unsigned port, const char *text)
{
    char *out = line;
    if (format->arrival != NULL) {
        memcpy(out, format->arrival, ARRIVAL_TIME_LENGTH);
        out += ARRIVAL_TIME_LENGTH;
    }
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
    if (format->form == TEXT_RAW) {
        memcpy(out, text, length);
        out += length;
    } else {
        screen s;
        s.out = out;
        s.prefix = line;
        s.prefix_length = (size_t)(out - line);
        s.column = (unsigned)s.prefix_length;
        // The text's rows start under its first character where the terminal is wide enough;
        // on a narrow one, two columns in. Too narrow even for that, nothing is wrapped.
        s.indent = (unsigned)s.prefix_length;
        if (s.indent + ROW_TEXT_MIN > format->columns)
            s.indent = 2;
        s.columns = s.indent + ROW_TEXT_MIN <= format->columns ? format->columns : 0;
        const unsigned char *bytes = (const unsigned char *)text;
        put_for_terminal(&s, format, bytes, length,
                         text_charset_of(format->charsets, address, port, bytes, length));
        out = s.out;
    }
    memcpy(out, LINE_END, sizeof LINE_END - 1);
    out += sizeof LINE_END - 1;
    return (size_t)(out - line);
}

static char *put_digits(char *out, int value, int digits, char after)
{
    for (int i = digits - 1; i >= 0; i--, value /= 10)
        out[i] = (char)('0' + value % 10);
    out[digits] = after;
    return out + digits + 1;
}

void format_arrival_time(char *out, int year, int month, int day, int hour, int minute,
                         int second, int millisecond)
{
    out = put_digits(out, year, 4, '-');
    out = put_digits(out, month, 2, '-');
    out = put_digits(out, day, 2, ' ');
    out = put_digits(out, hour, 2, ':');
    out = put_digits(out, minute, 2, ':');
    out = put_digits(out, second, 2, '.');
    put_digits(out, millisecond, 3, ' ');
}
