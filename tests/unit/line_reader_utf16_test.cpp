#include "line_reader_source.h"

#include <gtest/gtest.h>

// UTF-16 code units (little-endian) into UTF-8, a lone surrogate into U+FFFD, as a platform's
// converter into UTF-8 does.
static size_t utf16_to_utf8(const char *units, size_t size, char *out, size_t room)
{
    size_t n = 0;
    for (size_t i = 0; i < size; i += 2) {
        unsigned long c = (unsigned char)units[i] | (unsigned char)units[i + 1] << 8;
        unsigned long low = i + 3 < size ? ((unsigned char)units[i + 2] |
                                            (unsigned char)units[i + 3] << 8) : 0;
        if (c >= 0xd800 && c < 0xdc00 && low >= 0xdc00 && low < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        char bytes[4];
        size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        static const unsigned char lead[] = {0, 0, 0xc0, 0xe0, 0xf0};
        for (size_t k = length - 1; k > 0; k--, c >>= 6)
            bytes[k] = (char)(0x80 | (c & 0x3f));
        bytes[0] = (char)(length == 1 ? c : lead[length] | c);
        EXPECT_LE(n + length, room);
        memcpy(out + n, bytes, length);
        n += length;
    }
    return n;
}

// Into a set that holds ASCII alone, with '?' for the rest, as a single-byte code page does.
static size_t utf16_to_ascii(const char *units, size_t size, char *out, size_t room)
{
    size_t n = 0;
    for (size_t i = 0; i < size && n < room; i += 2) {
        unsigned c = (unsigned char)units[i] | (unsigned char)units[i + 1] << 8;
        if (c >= 0xd800 && c < 0xdc00 && i + 3 < size)
            i += 2; // one character, one replacement
        out[n++] = c < 0x80 ? (char)c : '?';
    }
    return n;
}

// Text in UTF-16, little- or big-endian, from UTF-8 (python's codec does the same).
static std::string utf16(const std::string &utf8, bool big = false)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char lead = (unsigned char)utf8[i];
        size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        unsigned long c = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t k = 1; k < length; k++)
            c = c << 6 | ((unsigned char)utf8[i + k] & 0x3f);
        i += length;
        unsigned long units[2] = {c, 0};
        int count = 1;
        if (c >= 0x10000) {
            units[0] = 0xd800 + ((c - 0x10000) >> 10);
            units[1] = 0xdc00 + ((c - 0x10000) & 0x3ff);
            count = 2;
        }
        for (int k = 0; k < count; k++) {
            char low = (char)(units[k] & 0xff), high = (char)(units[k] >> 8);
            out += big ? high : low;
            out += big ? low : high;
        }
    }
    return out;
}

TEST(LineReader, Utf16InputIsReadConverted)
{
    const std::string le = "\xff\xfe", be = "\xfe\xff";
    const std::string ga = "\xea\xb0\x80", smile = "\xf0\x9f\x98\x80";
    const struct {
        const char *name;
        std::string input;
        std::vector<std::string> lines;
        utf16_converter convert;
    } cases[] = {
        {"little-endian, CR LF", le + utf16("hi\r\nthere\r\n"), {"hi\n", "there\n"},
         utf16_to_utf8},
        {"big-endian", be + utf16("\xec\x95\x88\xeb\x85\x95\n", true),
         {"\xec\x95\x88\xeb\x85\x95\n"}, utf16_to_utf8},
        {"a surrogate pair", le + utf16("a" + smile + "b\n"), {"a" + smile + "b\n"},
         utf16_to_utf8},
        {"a surrogate pair, big-endian", be + utf16(smile + smile, true), {smile + smile},
         utf16_to_utf8},
        {"a lone surrogate is replaced", le + std::string("\x00\xd8", 2) + utf16("x\n"),
         {"\xef\xbf\xbdx\n"}, utf16_to_utf8},
        {"a lone surrogate at the end", le + utf16("x") + std::string("\x00\xd8", 2),
         {"x\xef\xbf\xbd"}, utf16_to_utf8},
        {"half a unit at the end", le + utf16("x") + "y", {"x\xef\xbf\xbd"}, utf16_to_utf8},
        {"what the set lacks is its replacement", le + utf16(ga + "a" + smile + "\n"), {"?a?\n"},
         utf16_to_ascii},
        {"NUL is a character like any other", le + utf16(std::string("a\0b\n", 4)),
         {std::string("a\0b\n", 4)}, utf16_to_utf8},
        {"a byte-order mark alone", le, {}, utf16_to_utf8},
        {"without a converter, bytes", le + "a\0\n", {le + "a\0\n"}, NULL},
        {"a mark later on is text", "x" + le + "\n", {"x" + le + "\n"}, utf16_to_utf8},
    };
    for (const auto &c : cases)
        for (size_t step : SOURCE_STEPS)
            EXPECT_EQ(read_all(c.input, step, MESSAGE_MAX, c.convert), c.lines)
                << c.name << ", reads of " << step;

    // The pieces of a long line end between the characters of the text converted, and input
    // longer than the reader's buffers reads as the same text in UTF-8 does.
    const size_t letters = MESSAGE_MAX / 3; // of three bytes in a full piece
    const std::string long_line = repeat(ga, letters + 30) + "\n";
    EXPECT_EQ(read_all(le + utf16(long_line), 7, MESSAGE_MAX, utf16_to_utf8),
              (std::vector<std::string>{repeat(ga, letters), repeat(ga, 30) + "\n"}));
    const std::string many = repeat("a" + repeat(ga, 99) + smile + "\r\n", 400);
    for (size_t step : {999, 65536})
        EXPECT_EQ(read_all(le + utf16(many), step, MESSAGE_MAX, utf16_to_utf8),
                  read_all(many, step))
            << "reads of " << step;

    // A file as a system's editor saves text "as Unicode": blank lines between, read from a file.
    EXPECT_EQ(messages(le + utf16("line 1\r\n\r\nline 3\r\n"), 65536, false, utf16_to_utf8),
              (std::vector<std::string>{"line 1", "line 3"}));
}
