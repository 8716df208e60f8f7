#include "datagram_line.h"

#include <string.h>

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

static char *put_escaped(char *out, const unsigned char *text, bool utf8)
{
    for (; *text != '\0'; text++) {
        unsigned char byte = *text;
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) {
            out = put_caret(out, byte);
        } else if (utf8 && byte == 0xc2 && text[1] >= 0x80 && text[1] <= 0x9f) {
            // U+0080 to U+009F: shown as \u0080 ... \u009f
            static const char HEX[] = "0123456789abcdef";
            memcpy(out, "\\u00", 4);
            out[4] = HEX[text[1] >> 4];
            out[5] = HEX[text[1] & 0xf];
            out += 6;
            text++;
        } else {
            *out++ = (char)byte;
        }
    }
    return out;
}

size_t format_datagram_line(char *line, uint32_t address, unsigned port, const char *text,
                            text_form form)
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
    if (form == TEXT_RAW) {
        size_t length = strlen(text);
        memcpy(out, text, length);
        out += length;
    } else {
        out = put_escaped(out, (const unsigned char *)text, form == TEXT_ESCAPED_UTF8);
    }
    *out++ = '\n';
    return (size_t)(out - line);
}
