#include "datagram_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

static std::string line_for(uint32_t address, unsigned port, const char *text, text_form form)
{
    char line[DATAGRAM_LINE_MAX];
    return std::string(line, format_datagram_line(line, address, port, text, form));
}

static const text_form ALL_FORMS[] = {TEXT_RAW, TEXT_ESCAPED_CP949, TEXT_ESCAPED_UTF8};

TEST(DatagramLine, NamesSourceAndText)
{
    EXPECT_EQ(line_for(0x0a000007, 777, "hi", TEXT_RAW), "[UDP/10.0.0.7:777] hi\n");
    EXPECT_EQ(line_for(0xffffffff, 65535, "", TEXT_RAW), "[UDP/255.255.255.255:65535] \n");
    EXPECT_EQ(line_for(0, 0, "a\x1b", TEXT_RAW), "[UDP/0.0.0.0:0] a\x1b\n");
}

TEST(DatagramLine, PrefixIsTheSameInEveryForm)
{
    struct {
        uint32_t address;
        unsigned port;
        const char *prefix;
    } const cases[] = {
        {0x7f000001, 40000, "[UDP/127.0.0.1:40000] "}, // above the signed 16-bit range
        {0x7f000001, 65535, "[UDP/127.0.0.1:65535] "},
        {0xc0a80a64, 9, "[UDP/192.168.10.100:9] "},
        {0x01020304, 10, "[UDP/1.2.3.4:10] "},
    };
    for (const auto &c : cases)
        for (text_form form : ALL_FORMS)
            EXPECT_EQ(line_for(c.address, c.port, "text", form), std::string(c.prefix) + "text\n")
                << c.prefix << " form " << form;
}

TEST(DatagramLine, EscapesWhatWouldDriveATerminal)
{
    EXPECT_EQ(line_for(0x7f000001, 1, "\x1b[2J\r\t\x7f\n", TEXT_ESCAPED_UTF8),
              "[UDP/127.0.0.1:1] ^[[2J^M\t^?\n\n");
    EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b" "1m\xc2\xa0", TEXT_ESCAPED_UTF8),
              "[UDP/127.0.0.1:1] \\u009b1m\xc2\xa0\n");
    // In CP949 the same two bytes are one ordinary character.
    EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b", TEXT_ESCAPED_CP949),
              "[UDP/127.0.0.1:1] \xc2\x9b\n");
}

TEST(DatagramLine, EscapedTextTable)
{
    struct {
        const char *text;
        const char *utf8;  // shown on a UTF-8 terminal
        const char *cp949; // shown on a CP949 terminal
    } const cases[] = {
        {"\x01\x07\x08\x0b\x0c\x0e\x1f", "^A^G^H^K^L^N^_", "^A^G^H^K^L^N^_"},
        {"fake\r[UDP/10.0.0.1:1] x", "fake^M[UDP/10.0.0.1:1] x", "fake^M[UDP/10.0.0.1:1] x"},
        {"a\tb\nc", "a\tb\nc", "a\tb\nc"},
        {"^[ stays", "^[ stays", "^[ stays"},
        // The C1 range is U+0080 to U+009F, two bytes each in UTF-8; its borders, and C2 that
        // starts no C1 control.
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0", "\xc2\x80\xc2\x9f\xc2\xa0"},
        {"\xc2\x7f", "\xc2^?", "\xc2^?"},
        {"end\xc2", "end\xc2", "end\xc2"},
        {"\x9b lone", "\x9b lone", "\x9b lone"},
        // Korean text in UTF-8 and in CP949 passes whole.
        {"\xec\x95\x88\xeb\x85\x95", "\xec\x95\x88\xeb\x85\x95", "\xec\x95\x88\xeb\x85\x95"},
        {"\xbe\xc8\xb3\xe7", "\xbe\xc8\xb3\xe7", "\xbe\xc8\xb3\xe7"},
    };
    const std::string prefix = "[UDP/127.0.0.1:9000] ";
    for (const auto &c : cases) {
        EXPECT_EQ(line_for(0x7f000001, 9000, c.text, TEXT_ESCAPED_UTF8), prefix + c.utf8 + "\n")
            << c.text;
        EXPECT_EQ(line_for(0x7f000001, 9000, c.text, TEXT_ESCAPED_CP949),
                  prefix + c.cp949 + "\n")
            << c.text;
        EXPECT_EQ(line_for(0x7f000001, 9000, c.text, TEXT_RAW), prefix + c.text + "\n") << c.text;
    }
}

// Whatever the payload, the escaped text holds no byte that drives a terminal.
TEST(DatagramLine, NoControlSurvivesEscaping)
{
    std::string every_byte;
    for (int byte = 1; byte < 256; byte++) {
        every_byte += (char)byte;
        every_byte += "\xc2";
        every_byte += (char)byte;
    }
    for (size_t at = 0; at < every_byte.size(); at += 500) {
        std::string text = every_byte.substr(at, 500);
        std::string shown = line_for(0x7f000001, 1, text.c_str(), TEXT_ESCAPED_UTF8);
        shown.pop_back(); // the line break of the line itself
        for (size_t i = 0; i < shown.size(); i++) {
            unsigned char byte = (unsigned char)shown[i];
            EXPECT_FALSE((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f)
                << "byte " << (int)byte << " at " << i;
            if (byte == 0xc2 && i + 1 < shown.size()) {
                unsigned char next = (unsigned char)shown[i + 1];
                EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "C1 " << (int)next << " at " << i;
            }
        }
    }
}

// The longest lines fit DATAGRAM_LINE_MAX: the longest prefix with 512 bytes that each grow
// the most, in every form; nothing is written past the length returned.
TEST(DatagramLine, LongestLinesFit)
{
    struct {
        std::string text;
        text_form form;
        size_t shown_length;
    } const cases[] = {
        {std::string(512, 'x'), TEXT_RAW, 512},
        {std::string(512, '\x1b'), TEXT_RAW, 512},
        {std::string(512, '\x1b'), TEXT_ESCAPED_UTF8, 1024},
        {std::string(512, '\x7f'), TEXT_ESCAPED_CP949, 1024},
        {[] {
             std::string s;
             for (int i = 0; i < 256; i++)
                 s += "\xc2\x9b";
             return s;
         }(),
         TEXT_ESCAPED_UTF8, 1536},
    };
    const std::string prefix = "[UDP/255.255.255.255:65535] ";
    for (const auto &c : cases) {
        std::vector<char> line(DATAGRAM_LINE_MAX + 64, '#');
        size_t length =
            format_datagram_line(line.data(), 0xffffffff, 65535, c.text.c_str(), c.form);
        EXPECT_EQ(length, prefix.size() + c.shown_length + 1) << "form " << c.form;
        EXPECT_LE(length, (size_t)DATAGRAM_LINE_MAX) << "form " << c.form;
        EXPECT_EQ(std::string(line.data(), prefix.size()), prefix);
        EXPECT_EQ(line[length - 1], '\n');
        for (size_t i = length; i < line.size(); i++)
            ASSERT_EQ(line[i], '#') << "written past the line at " << i;
    }
}
