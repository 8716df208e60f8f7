#include "datagram_line.h"

#include <gtest/gtest.h>

#include "charsets.h"
#include "platform.h"

#include <string>
#include <vector>

// The system's converter into the terminal's set, as the receiver has it.
static charset_converter converter_for(text_form form)
{
    return form == TEXT_RAW ? NULL
           : console_converter_start(form == TEXT_TERMINAL_UTF8 ? CHARSET_UTF8 : CHARSET_CP949);
}

static std::string line_for(uint32_t address, unsigned port, const char *text, text_form form)
{
    char line[DATAGRAM_LINE_MAX];
    return std::string(line, format_datagram_line(line, address, port, text, form,
                                                  converter_for(form)));
}

static const text_form ALL_FORMS[] = {TEXT_RAW, TEXT_TERMINAL_CP949, TEXT_TERMINAL_UTF8};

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
    EXPECT_EQ(line_for(0x7f000001, 1, "\x1b[2J\r\t\x7f\n", TEXT_TERMINAL_UTF8),
              "[UDP/127.0.0.1:1] ^[[2J^M\t^?\n\n");
    EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b" "1m\xc2\xa0", TEXT_TERMINAL_UTF8),
              "[UDP/127.0.0.1:1] \\u009b1m\xc2\xa0\n");
    // Valid UTF-8, so a C1 control on a CP949 terminal too.
    EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b", TEXT_TERMINAL_CP949),
              "[UDP/127.0.0.1:1] \\u009b\n");
    // In CP949 text the same two bytes are one ordinary character.
    EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b\xb0\xa1", TEXT_TERMINAL_CP949),
              "[UDP/127.0.0.1:1] \xc2\x9b\xb0\xa1\n");
}

// 안녕하세요 in each set, and 똠, a letter of the CP949 extension whose trail byte is ASCII's 'c'.
#define HELLO_UTF8 "\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94"
#define HELLO_CP949 "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4"
#define TTOM_UTF8 "\xeb\x98\xa0"
#define TTOM_CP949 "\x8c\x63"

TEST(DatagramLine, TerminalTable)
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
        // starts no C1 control (U+00A0, which CP949 lacks).
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0", "\\u0080\\u009f\\u00a0"},
        // Korean text in either set, shown in the terminal's.
        {HELLO_UTF8, HELLO_UTF8, HELLO_CP949},
        {HELLO_CP949, HELLO_UTF8, HELLO_CP949},
        {"a " TTOM_CP949 " b", "a " TTOM_UTF8 " b", "a " TTOM_CP949 " b"},
        {"x" TTOM_UTF8 "\x1b" HELLO_UTF8, "x" TTOM_UTF8 "^[" HELLO_UTF8,
         "x" TTOM_CP949 "^[" HELLO_CP949},
        // Characters the other set lacks: é and U+1F600 in CP949; a pair of a CP949 row that
        // the system maps to nothing, in Unicode. The characters around them are converted.
        {HELLO_UTF8 "\xc3\xa9!\xf0\x9f\x98\x80", HELLO_UTF8 "\xc3\xa9!\xf0\x9f\x98\x80",
         HELLO_CP949 "\\u00e9!\\U0001f600"},
        {"\xc9\xa1" HELLO_CP949, "\\xc9\\xa1" HELLO_UTF8, "\xc9\xa1" HELLO_CP949},
        // Bytes of no character of either set; a UTF-8 character cut short.
        {"ok \xff\xfe end", "ok \\xff\\xfe end", "ok \\xff\\xfe end"},
        {"\xc2\x7f", "\\xc2^?", "\\xc2^?"},
        {"end\xc2", "end\\xc2", "end\\xc2"},
        {"\x9b lone", "\\x9b lone", "\\x9b lone"},
        {"\x80\x9b\xff", "\\x80\\x9b\\xff", "\\x80\\x9b\\xff"},
        // Mostly CP949 with a stray byte: read as CP949, the byte shown apart.
        {HELLO_CP949 "\xff", HELLO_UTF8 "\\xff", HELLO_CP949 "\\xff"},
        // Mostly UTF-8 with a stray byte, and a CP949 pair where UTF-8 finds no character.
        {HELLO_UTF8 "\x80\xb0\xa1", HELLO_UTF8 "\\x80\xea\xb0\x80", HELLO_CP949 "\\x80\xb0\xa1"},
    };
    const std::string prefix = "[UDP/127.0.0.1:9000] ";
    for (const auto &c : cases) {
        EXPECT_EQ(line_for(0x7f000001, 9000, c.text, TEXT_TERMINAL_UTF8), prefix + c.utf8 + "\n")
            << c.text;
        EXPECT_EQ(line_for(0x7f000001, 9000, c.text, TEXT_TERMINAL_CP949),
                  prefix + c.cp949 + "\n")
            << c.text;
        EXPECT_EQ(line_for(0x7f000001, 9000, c.text, TEXT_RAW), prefix + c.text + "\n") << c.text;
    }
}

// Without the system's converter, text of the other set is shown escaped, character by character.
TEST(DatagramLine, WithoutConverterTheOtherSetIsEscaped)
{
    char line[DATAGRAM_LINE_MAX];
    size_t length =
        format_datagram_line(line, 0x7f000001, 1, "a " HELLO_CP949, TEXT_TERMINAL_UTF8, NULL);
    EXPECT_EQ(std::string(line, length),
              "[UDP/127.0.0.1:1] a \\xbe\\xc8\\xb3\\xe7\\xc7\\xcf\\xbc\\xbc\\xbf\\xe4\n");
    length = format_datagram_line(line, 0x7f000001, 1, "a " TTOM_UTF8 "\xf0\x9f\x98\x80",
                                  TEXT_TERMINAL_CP949, NULL);
    EXPECT_EQ(std::string(line, length), "[UDP/127.0.0.1:1] a \\ub620\\U0001f600\n");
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
        std::string shown = line_for(0x7f000001, 1, text.c_str(), TEXT_TERMINAL_UTF8);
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

// Whatever the payload, a line for a terminal is whole characters of its set and holds no byte
// that drives it.
TEST(DatagramLine, TerminalLineIsValidAndHoldsNoControl)
{
    std::string every_byte;
    for (int byte = 1; byte < 256; byte++) {
        every_byte += (char)byte;
        every_byte += "\xc2";
        every_byte += (char)byte;
        every_byte += HELLO_CP949[byte % 10];
    }
    for (text_form form : {TEXT_TERMINAL_UTF8, TEXT_TERMINAL_CP949}) {
        for (size_t at = 0; at < every_byte.size(); at += 100) {
            for (size_t size : {500, 37, 3}) {
                std::string text = every_byte.substr(at, size);
                std::string shown = line_for(0x7f000001, 1, text.c_str(), form);
                shown.pop_back(); // the line break of the line itself
                const unsigned char *bytes = (const unsigned char *)shown.data();
                EXPECT_TRUE(form == TEXT_TERMINAL_UTF8 ? utf8_valid(bytes, shown.size())
                                                       : cp949_valid(bytes, shown.size()))
                    << "form " << form << " at " << at;
                for (size_t i = 0; i < shown.size(); i++) {
                    unsigned char byte = bytes[i];
                    EXPECT_FALSE((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f)
                        << "byte " << (int)byte << " at " << i;
                    if (form == TEXT_TERMINAL_UTF8 && byte == 0xc2 && i + 1 < shown.size()) {
                        unsigned char next = bytes[i + 1];
                        EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "C1 " << (int)next;
                    }
                }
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
        {std::string(512, '\x1b'), TEXT_TERMINAL_UTF8, 1024},
        {std::string(512, '\x7f'), TEXT_TERMINAL_CP949, 1024},
        {[] {
             std::string s;
             for (int i = 0; i < 256; i++)
                 s += "\xc2\x9b";
             return s;
         }(),
         TEXT_TERMINAL_UTF8, 1536},
        // Bytes of no character grow the most: four each, \xHH.
        {std::string(512, '\xff'), TEXT_TERMINAL_UTF8, 2048},
        {std::string(512, '\x80'), TEXT_TERMINAL_CP949, 2048},
        // A pair that the converter does not know: \xHH\xHH, as many bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 256; i++)
                 s += "\xfe\xa1";
             return s;
         }(),
         TEXT_TERMINAL_UTF8, 2048},
        // Characters that CP949 lacks: é is \u00e9, U+1F600 \U0001f600.
        {[] {
             std::string s;
             for (int i = 0; i < 256; i++)
                 s += "\xc3\xa9";
             return s;
         }(),
         TEXT_TERMINAL_CP949, 1536},
        {[] {
             std::string s;
             for (int i = 0; i < 128; i++)
                 s += "\xf0\x9f\x98\x80";
             return s;
         }(),
         TEXT_TERMINAL_CP949, 1280},
        // CP949 text converted to UTF-8: three bytes for two.
        {[] {
             std::string s;
             for (int i = 0; i < 256; i++)
                 s += "\xb0\xa1";
             return s;
         }(),
         TEXT_TERMINAL_UTF8, 768},
    };
    const std::string prefix = "[UDP/255.255.255.255:65535] ";
    for (const auto &c : cases) {
        std::vector<char> line(DATAGRAM_LINE_MAX + 64, '#');
        size_t length = format_datagram_line(line.data(), 0xffffffff, 65535, c.text.c_str(),
                                             c.form, converter_for(c.form));
        EXPECT_EQ(length, prefix.size() + c.shown_length + 1) << "form " << c.form;
        EXPECT_LE(length, (size_t)DATAGRAM_LINE_MAX) << "form " << c.form;
        EXPECT_EQ(std::string(line.data(), prefix.size()), prefix);
        EXPECT_EQ(line[length - 1], '\n');
        for (size_t i = length; i < line.size(); i++)
            ASSERT_EQ(line[i], '#') << "written past the line at " << i;
    }
}
