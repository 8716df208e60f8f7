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
    charset_memory memory = charset_memory();
    line_format format = {TEXT_TERMINAL_UTF8, NULL, NULL, 0, NULL, &memory};
    EXPECT_EQ(line_with(format, 0x7f000001, 1, "a " HELLO_CP949),
              "[UDP/127.0.0.1:1] a \\xbe\\xc8\\xb3\\xe7\\xc7\\xcf\\xbc\\xbc\\xbf\\xe4\n");
    format.form = TEXT_TERMINAL_CP949;
    EXPECT_EQ(line_with(format, 0x7f000001, 1, "a " TTOM_UTF8 "\xf0\x9f\x98\x80"),
              "[UDP/127.0.0.1:1] a \\ub620\\U0001f600\n");
}

// The longest lines fit DATAGRAM_LINE_MAX: the longest prefix, with the time, and a full message
// of bytes that each grow the most, in every form, on a terminal wide or so narrow that rows hold
// the least; nothing is written past the length returned.
TEST(DatagramLine, LongestLinesFit)
{
    const size_t end = sizeof LINE_END - 1, M = MESSAGE_MAX;
    struct {
        std::string text;
        text_form form;
        size_t shown_length; // without rows wrapped
    } const cases[] = {
        {std::string(M, 'x'), TEXT_RAW, M},
        {std::string(M, '\x1b'), TEXT_RAW, M},
        {std::string(M, '\x1b'), TEXT_TERMINAL_UTF8, 2 * M},
        {std::string(M, '\x7f'), TEXT_TERMINAL_CP949, 2 * M},
        {std::string(M, '\t'), TEXT_TERMINAL_UTF8, M},
        // C2 80 is a C1 control; U+061C, a mark of direction: \u0080, \u061c.
        {repeated("\xc2\x80", M / 2), TEXT_TERMINAL_UTF8, 6 * (M / 2)},
        {repeated("\xd8\x9c", M / 2), TEXT_TERMINAL_UTF8, 6 * (M / 2)},
        // A tag character: \U000e0001, ten bytes for four.
        {repeated("\xf3\xa0\x80\x81", M / 4), TEXT_TERMINAL_EUC_KR, 10 * (M / 4)},
        // Line feeds grow the most: each is followed by the prefix.
        {std::string(M, '\n'), TEXT_TERMINAL_UTF8, M * (end + DATAGRAM_PREFIX_MAX)},
        {std::string(M, '\n'), TEXT_TERMINAL_CP949, M * (end + DATAGRAM_PREFIX_MAX)},
        {std::string(M, '\n'), TEXT_RAW, M},
        // Bytes of no character: four each, \xHH.
        {std::string(M, '\xff'), TEXT_TERMINAL_UTF8, 4 * M},
        {std::string(M, '\x80'), TEXT_TERMINAL_EUC_KR, 4 * M},
        // A pair that the converter does not know: \xHH\xHH, as many bytes.
        {repeated("\xfe\xa1", M / 2), TEXT_TERMINAL_UTF8, 8 * (M / 2)},
        // Characters that CP949 lacks: U+0500 is \u0500, U+1F600 \U0001f600; EUC-KR lacks the
        // extension's letters, 똠 is \ub620.
        {repeated("\xd4\x80", M / 2), TEXT_TERMINAL_CP949, 6 * (M / 2)},
        {repeated("\xf0\x9f\x98\x80", M / 4), TEXT_TERMINAL_CP949, 10 * (M / 4)},
        {repeated(TTOM_CP949, M / 2), TEXT_TERMINAL_EUC_KR, 6 * (M / 2)},
        // CP949 text converted to UTF-8: three bytes for two.
        {repeated("\xb0\xa1", M / 2), TEXT_TERMINAL_UTF8, 3 * (M / 2)},
        // A narrow character between escapes ten columns wide: rows of the least text.
        {repeated("a\xf3\xa0\x80\x81", M / 5), TEXT_TERMINAL_UTF8, M / 5 * 11},
    };
    const std::string time = "2026-12-31 23:59:59.999 ";
    const std::string prefix = time + "[UDP/255.255.255.255:65535] ";
    ASSERT_EQ(prefix.size(), (size_t)DATAGRAM_PREFIX_MAX);
    for (const auto &c : cases) {
        for (unsigned columns : {0u, 12u, 13u, 80u}) {
            charset_memory memory = charset_memory();
            line_format format = format_for(c.form, &memory);
            format.arrival = time.c_str();
            format.columns = columns;
            std::vector<char> line(DATAGRAM_LINE_MAX + 64, '#');
            size_t length =
                format_datagram_line(line.data(), &format, 0xffffffff, 65535, c.text.c_str());
            if (columns == 0 || c.form == TEXT_RAW) {
                EXPECT_EQ(length, prefix.size() + c.shown_length + end) << "form " << c.form;
            }
            EXPECT_LE(length, (size_t)DATAGRAM_LINE_MAX) << "form " << c.form;
            EXPECT_EQ(std::string(line.data(), prefix.size()), prefix);
            EXPECT_EQ(std::string(line.data() + length - end, end), LINE_END);
            for (size_t i = length; i < line.size(); i++)
                ASSERT_EQ(line[i], '#') << "written past the line at " << i;
        }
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

TEST(DatagramLine, TimeComesFirstOnEveryLineOfTheText)
{
    char arrival[ARRIVAL_TIME_LENGTH + 1] = {0};
    format_arrival_time(arrival, 2027, 1, 2, 3, 4, 5, 6);
    EXPECT_STREQ(arrival, "2027-01-02 03:04:05.006 ");
    format_arrival_time(arrival, 2026, 12, 31, 23, 59, 59, 999);
    EXPECT_STREQ(arrival, "2026-12-31 23:59:59.999 ");
    for (text_form form : ALL_FORMS) {
        charset_memory memory = charset_memory();
        line_format format = format_for(form, &memory);
        format.arrival = arrival;
        EXPECT_EQ(line_with(format, 0x0a000007, 777, "a\nb"),
                  form == TEXT_RAW ? "2026-12-31 23:59:59.999 [UDP/10.0.0.7:777] a\nb\n"
                                   : "2026-12-31 23:59:59.999 [UDP/10.0.0.7:777] a\n"
                                     "2026-12-31 23:59:59.999 [UDP/10.0.0.7:777] b\n");
    }
}
