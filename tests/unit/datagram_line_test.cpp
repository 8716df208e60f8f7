#include "datagram_line_cases.h"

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

TEST(DatagramLine, TerminalTable)
{
    const shown_case cases[] = {
        {"\x01\x07\x08\x0b\x0c\x0e\x1f", "^A^G^H^K^L^N^_", "^A^G^H^K^L^N^_"},
        {"fake\r[UDP/10.0.0.1:1] x", "fake^M[UDP/10.0.0.1:1] x", "fake^M[UDP/10.0.0.1:1] x"},
        {"a\tb\nc", "a\tb\n[UDP/127.0.0.1:9000] c", "a\tb\n[UDP/127.0.0.1:9000] c"},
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
    expect_shown(cases);
}

// Without the system's converter, text of the other set is shown escaped, character by character.
TEST(DatagramLine, WithoutConverterTheOtherSetIsEscaped)
{
    char line[DATAGRAM_LINE_MAX];
    size_t length =
        format_datagram_line(line, 0x7f000001, 1, "a " HELLO_CP949, TEXT_TERMINAL_UTF8, NULL);
    EXPECT_EQ(with_line_feeds(line, length),
              "[UDP/127.0.0.1:1] a \\xbe\\xc8\\xb3\\xe7\\xc7\\xcf\\xbc\\xbc\\xbf\\xe4\n");
    length = format_datagram_line(line, 0x7f000001, 1, "a " TTOM_UTF8 "\xf0\x9f\x98\x80",
                                  TEXT_TERMINAL_CP949, NULL);
    EXPECT_EQ(with_line_feeds(line, length), "[UDP/127.0.0.1:1] a \\ub620\\U0001f600\n");
}

// The longest lines fit DATAGRAM_LINE_MAX: the longest prefix with 512 bytes that each grow
// the most, in every form; nothing is written past the length returned.
TEST(DatagramLine, LongestLinesFit)
{
    const std::string prefix = "[UDP/255.255.255.255:65535] ";
    struct {
        std::string text;
        text_form form;
        size_t shown_length;
    } const cases[] = {
        {std::string(512, 'x'), TEXT_RAW, 512},
        {std::string(512, '\x1b'), TEXT_RAW, 512},
        {std::string(512, '\x1b'), TEXT_TERMINAL_UTF8, 1024},
        {std::string(512, '\x7f'), TEXT_TERMINAL_CP949, 1024},
        // C2 80 is a C1 control that CP949 cannot read (C2 9B would be its Hangul 혴).
        {[] {
             std::string s;
             for (int i = 0; i < 256; i++)
                 s += "\xc2\x80";
             return s;
         }(),
         TEXT_TERMINAL_UTF8, 1536},
        // U+061C, a mark of direction: \u061c.
        {[] {
             std::string s;
             for (int i = 0; i < 256; i++)
                 s += "\xd8\x9c";
             return s;
         }(),
         TEXT_TERMINAL_UTF8, 1536},
        // Line feeds grow the most: each is followed by the prefix.
        {std::string(512, '\n'), TEXT_TERMINAL_UTF8, 512 * (sizeof LINE_END - 1 + prefix.size())},
        {std::string(512, '\n'), TEXT_TERMINAL_CP949, 512 * (sizeof LINE_END - 1 + prefix.size())},
        {std::string(512, '\n'), TEXT_RAW, 512},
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
        // Characters that CP949 lacks: U+0500 is \u0500, U+1F600 \U0001f600.
        {[] {
             std::string s;
             for (int i = 0; i < 256; i++)
                 s += "\xd4\x80";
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
    ASSERT_EQ(prefix.size(), (size_t)DATAGRAM_PREFIX_MAX);
    for (const auto &c : cases) {
        std::vector<char> line(DATAGRAM_LINE_MAX + 64, '#');
        size_t length = format_datagram_line(line.data(), 0xffffffff, 65535, c.text.c_str(),
                                             c.form, converter_for(c.form));
        EXPECT_EQ(length, prefix.size() + c.shown_length + sizeof LINE_END - 1)
            << "form " << c.form;
        EXPECT_LE(length, (size_t)DATAGRAM_LINE_MAX) << "form " << c.form;
        EXPECT_EQ(std::string(line.data(), prefix.size()), prefix);
        EXPECT_EQ(std::string(line.data() + length - (sizeof LINE_END - 1), sizeof LINE_END - 1),
                  LINE_END);
        for (size_t i = length; i < line.size(); i++)
            ASSERT_EQ(line[i], '#') << "written past the line at " << i;
    }
}

// On a terminal, every line of a datagram that holds line feeds starts with its true source, so
// that no datagram shows a line that seems to come from another. Pipes and files get the bytes.
TEST(DatagramLine, EveryLineOnATerminalNamesTheSource)
{
    struct {
        const char *text;
        const char *utf8;  // shown on a UTF-8 terminal, after the first prefix
        const char *cp949; // shown on a CP949 terminal
    } const cases[] = {
        {"hi\n[UDP/10.0.0.1:9000] I am someone else",
         "hi\n[UDP/10.0.0.7:777] [UDP/10.0.0.1:9000] I am someone else",
         "hi\n[UDP/10.0.0.7:777] [UDP/10.0.0.1:9000] I am someone else"},
        {"a\n", "a\n[UDP/10.0.0.7:777] ", "a\n[UDP/10.0.0.7:777] "},
        {"\n\n", "\n[UDP/10.0.0.7:777] \n[UDP/10.0.0.7:777] ",
         "\n[UDP/10.0.0.7:777] \n[UDP/10.0.0.7:777] "},
        // Text that is escaped or converted gets the prefix alike, and a line feed ends a run of
        // converted characters.
        {"\x1b\n\r", "^[\n[UDP/10.0.0.7:777] ^M", "^[\n[UDP/10.0.0.7:777] ^M"},
        {HELLO_CP949 "\n" HELLO_CP949, HELLO_UTF8 "\n[UDP/10.0.0.7:777] " HELLO_UTF8,
         HELLO_CP949 "\n[UDP/10.0.0.7:777] " HELLO_CP949},
        {HELLO_UTF8 "\n" HELLO_UTF8, HELLO_UTF8 "\n[UDP/10.0.0.7:777] " HELLO_UTF8,
         HELLO_CP949 "\n[UDP/10.0.0.7:777] " HELLO_CP949},
    };
    const std::string prefix = "[UDP/10.0.0.7:777] ";
    for (const auto &c : cases) {
        EXPECT_EQ(line_for(0x0a000007, 777, c.text, TEXT_TERMINAL_UTF8), prefix + c.utf8 + "\n")
            << c.text;
        EXPECT_EQ(line_for(0x0a000007, 777, c.text, TEXT_TERMINAL_CP949), prefix + c.cp949 + "\n")
            << c.text;
        EXPECT_EQ(line_for(0x0a000007, 777, c.text, TEXT_RAW), prefix + c.text + "\n") << c.text;
    }
}

// Text valid in both sets is read in the one that gives more Hangul syllables, UTF-8 on a tie.
TEST(DatagramLine, HangulSyllablesDecideTheSet)
{
    const shown_case cases[] = {
        // C3 B6: 철 in CP949, ö in UTF-8.
        {"\xc3\xb6", "\xec\xb2\xa0", "\xc3\xb6"},
        {"\xc3\xb6 ok", "\xec\xb2\xa0 ok", "\xc3\xb6 ok"},
        // 안녕 in UTF-8 stays 안녕; CP949 cannot read it.
        {"\xec\x95\x88\xeb\x85\x95", "\xec\x95\x88\xeb\x85\x95", "\xbe\xc8\xb3\xe7"},
        // 각각 in UTF-8 is also two syllables of CP949 (and a character of its Hanja): a tie.
        {"\xea\xb0\x81\xea\xb0\x81", "\xea\xb0\x81\xea\xb0\x81", "\xb0\xa2\xb0\xa2"},
        // Cyrillic а: no syllable in either reading (D0 B0 is Hanja in CP949).
        {"\xd0\xb0", "\xd0\xb0", "\xac\xd1"},
    };
    expect_shown(cases);
}
