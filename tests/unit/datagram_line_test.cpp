#include "datagram_line.h"

#include <gtest/gtest.h>

#include "charsets.h"
#include "console.h"
#include "system.h"

#include <string.h>

#include <string>
#include <vector>

// How the receiver makes lines for a terminal of the form, or for a pipe, with the system's
// converters, rows not wrapped, no time, and a memory of its own, which knows no source.
static line_format format_for(text_form form, charset_memory *memory)
{
    static const console_charset CHARSET[] = {CHARSET_UTF8, CHARSET_UTF8, CHARSET_CP949,
                                              CHARSET_EUC_KR};
    line_format format = {form, NULL, NULL, 0, NULL, memory};
    if (form != TEXT_RAW) {
        format.to_terminal = console_converter_start(CHARSET[form]);
        format.cp949_to_utf8 = console_converter_start(CHARSET_UTF8);
    }
    return format;
}

// A line as written, with the system's line end (CR LF on Windows) as "\n", as the tables here
// write it. No text in them holds a CR LF of its own.
static std::string with_line_feeds(const char *line, size_t length)
{
    std::string shown(line, length);
    if (strcmp(LINE_END, "\n") != 0)
        for (size_t at = 0; (at = shown.find(LINE_END, at)) != std::string::npos; at++)
            shown.replace(at, sizeof LINE_END - 1, "\n");
    return shown;
}

static std::string line_with(const line_format &format, uint32_t address, unsigned port,
                             const std::string &text)
{
    static char line[DATAGRAM_LINE_MAX];
    return with_line_feeds(line, format_datagram_line(line, &format, address, port, text.c_str()));
}

static std::string line_for(uint32_t address, unsigned port, const std::string &text,
                            text_form form)
{
    static charset_memory memory;
    memory = charset_memory();
    return line_with(format_for(form, &memory), address, port, text);
}

static const text_form ALL_FORMS[] = {TEXT_RAW, TEXT_TERMINAL_CP949, TEXT_TERMINAL_UTF8,
                                      TEXT_TERMINAL_EUC_KR};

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
              "[UDP/127.0.0.1:1] ^[[2J^M\t^?\n[UDP/127.0.0.1:1] \n");
    // After 가 in UTF-8 (which CP949 cannot read), C2 9B is a C1 control.
    EXPECT_EQ(line_for(0x7f000001, 1, "\xea\xb0\x80\xc2\x9b" "1m\xc2\xa0",
                       TEXT_TERMINAL_UTF8),
              "[UDP/127.0.0.1:1] \xea\xb0\x80\\u009b1m\xc2\xa0\n");
    // Read as UTF-8, so a C1 control on a CP949 terminal too.
    EXPECT_EQ(line_for(0x7f000001, 1, "\xea\xb0\x80\xc2\x9b", TEXT_TERMINAL_CP949),
              "[UDP/127.0.0.1:1] \xb0\xa1\\u009b\n");
    // In CP949 text the same two bytes are one ordinary character, the Hangul syllable 혴: before
    // 가 in CP949, which UTF-8 cannot read. Alone, from a source not known, they are UTF-8.
    EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b\xb0\xa1", TEXT_TERMINAL_CP949),
              "[UDP/127.0.0.1:1] \xc2\x9b\xb0\xa1\n");
    for (text_form form : {TEXT_TERMINAL_CP949, TEXT_TERMINAL_UTF8, TEXT_TERMINAL_EUC_KR})
        EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b", form), "[UDP/127.0.0.1:1] \\u009b\n");
}

// 안녕하세요 in each set, and 똠, a letter of the CP949 extension whose trail byte is ASCII's 'c'.
#define HELLO_UTF8 "\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94"
#define HELLO_CP949 "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4"
#define TTOM_UTF8 "\xeb\x98\xa0"
#define TTOM_CP949 "\x8c\x63"

// A text and its line as each terminal shows it; a pipe gets the text as it came.
struct shown_case {
    const char *text;
    const char *utf8;  // shown on a UTF-8 terminal
    const char *cp949; // shown on a CP949 terminal
};

template <size_t N> static void expect_shown(const shown_case (&cases)[N])
{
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
    for (text_form form : {TEXT_TERMINAL_UTF8, TEXT_TERMINAL_CP949, TEXT_TERMINAL_EUC_KR}) {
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
                    // In EUC-KR, 80 to A0 are C1 controls wherever they stand.
                    if (form == TEXT_TERMINAL_EUC_KR) {
                        EXPECT_FALSE(byte >= 0x80 && byte <= 0xa0) << "C1 " << (int)byte;
                    }
                }
            }
        }
    }
}

// A text of count copies of piece.
static std::string repeated(const char *piece, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += piece;
    return text;
}

// The longest lines fit DATAGRAM_LINE_MAX: the longest prefix, with the time, and 512 bytes that
// each grow the most, in every form, on a terminal wide or so narrow that rows hold the least;
// nothing is written past the length returned.
TEST(DatagramLine, LongestLinesFit)
{
    const size_t end = sizeof LINE_END - 1;
    struct {
        std::string text;
        text_form form;
        size_t shown_length; // without rows wrapped
    } const cases[] = {
        {std::string(512, 'x'), TEXT_RAW, 512},
        {std::string(512, '\x1b'), TEXT_RAW, 512},
        {std::string(512, '\x1b'), TEXT_TERMINAL_UTF8, 1024},
        {std::string(512, '\x7f'), TEXT_TERMINAL_CP949, 1024},
        {std::string(512, '\t'), TEXT_TERMINAL_UTF8, 512},
        // C2 80 is a C1 control; U+061C, a mark of direction: \u0080, \u061c.
        {repeated("\xc2\x80", 256), TEXT_TERMINAL_UTF8, 1536},
        {repeated("\xd8\x9c", 256), TEXT_TERMINAL_UTF8, 1536},
        // A tag character: \U000e0001, ten bytes for four.
        {repeated("\xf3\xa0\x80\x81", 128), TEXT_TERMINAL_EUC_KR, 1280},
        // Line feeds grow the most: each is followed by the prefix.
        {std::string(512, '\n'), TEXT_TERMINAL_UTF8, 512 * (end + DATAGRAM_PREFIX_MAX)},
        {std::string(512, '\n'), TEXT_TERMINAL_CP949, 512 * (end + DATAGRAM_PREFIX_MAX)},
        {std::string(512, '\n'), TEXT_RAW, 512},
        // Bytes of no character: four each, \xHH.
        {std::string(512, '\xff'), TEXT_TERMINAL_UTF8, 2048},
        {std::string(512, '\x80'), TEXT_TERMINAL_EUC_KR, 2048},
        // A pair that the converter does not know: \xHH\xHH, as many bytes.
        {repeated("\xfe\xa1", 256), TEXT_TERMINAL_UTF8, 2048},
        // Characters that CP949 lacks: U+0500 is \u0500, U+1F600 \U0001f600; EUC-KR lacks the
        // extension's letters, 똠 is \ub620.
        {repeated("\xd4\x80", 256), TEXT_TERMINAL_CP949, 1536},
        {repeated("\xf0\x9f\x98\x80", 128), TEXT_TERMINAL_CP949, 1280},
        {repeated(TTOM_CP949, 256), TEXT_TERMINAL_EUC_KR, 1536},
        // CP949 text converted to UTF-8: three bytes for two.
        {repeated("\xb0\xa1", 256), TEXT_TERMINAL_UTF8, 768},
        // A narrow character between escapes ten columns wide: rows of the least text.
        {repeated("a\xf3\xa0\x80\x81", 102), TEXT_TERMINAL_UTF8, 102 * 11},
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

// Every class of character that a terminal gets escaped, by the first and last code point of
// some of its ranges, shows as \uXXXX on a terminal of each set; its neighbours as themselves.
TEST(DatagramLine, InvisibleAndLayoutCharactersShowEscaped)
{
    struct {
        const char *utf8;
        const char *shown;
    } const cases[] = {
        // Controls (C1), format characters: marks and embeddings of direction, no width.
        {"\xc2\x80", "\\u0080"},     {"\xc2\x9f", "\\u009f"},     {"\xd8\x9c", "\\u061c"},
        {"\xe2\x80\x8b", "\\u200b"}, {"\xe2\x80\x8f", "\\u200f"}, {"\xe2\x80\xaa", "\\u202a"},
        {"\xe2\x80\xae", "\\u202e"}, {"\xe2\x81\xa0", "\\u2060"}, {"\xe2\x81\xa9", "\\u2069"},
        {"\xef\xbb\xbf", "\\ufeff"}, {"\xc2\xad", "\\u00ad"},     {"\xd8\x80", "\\u0600"},
        {"\xef\xbf\xb9", "\\ufff9"}, {"\xef\xbf\xbb", "\\ufffb"},
        // The line and paragraph separators.
        {"\xe2\x80\xa8", "\\u2028"}, {"\xe2\x80\xa9", "\\u2029"},
        // Default-ignorable: the combining grapheme joiner, the Mongolian vowel separator, the
        // deprecated format characters, variation selectors, and the tags past U+FFFF.
        {"\xcd\x8f", "\\u034f"},     {"\xe1\xa0\x8e", "\\u180e"}, {"\xe2\x81\xaa", "\\u206a"},
        {"\xe2\x81\xaf", "\\u206f"}, {"\xef\xb8\x8f", "\\ufe0f"},
        {"\xf3\xa0\x80\x80", "\\U000e0000"}, {"\xf3\xa0\x81\xbf", "\\U000e007f"},
        // The Hangul fillers, which hide text on a Korean screen.
        {"\xe1\x85\x9f", "\\u115f"}, {"\xe1\x85\xa0", "\\u1160"}, {"\xe3\x85\xa4", "\\u3164"},
        {"\xef\xbe\xa0", "\\uffa0"},
    };
    const std::string prefix = "[UDP/127.0.0.1:1] ";
    for (const auto &c : cases) {
        std::string text = std::string("abc") + c.utf8 + "cba";
        for (text_form form : {TEXT_TERMINAL_UTF8, TEXT_TERMINAL_CP949, TEXT_TERMINAL_EUC_KR})
            EXPECT_EQ(line_for(0x7f000001, 1, text, form), prefix + "abc" + c.shown + "cba\n")
                << c.shown << " form " << form;
        EXPECT_EQ(line_for(0x7f000001, 1, text, TEXT_RAW), prefix + text + "\n");
    }
    // Neighbours that show as they are.
    for (const char *shown : {"\xc2\xa0", "\xc2\xae", "\xcd\x8e", "\xe1\x85\x9e", "\xe1\x85\xa1",
                              "\xe2\x80\x8a", "\xe2\x80\x90", "\xe2\x80\xa7", "\xe2\x80\xaf",
                              "\xe2\x81\x9f", "\xe3\x85\xa3", "\xef\xbb\xbe", "\xef\xbe\xa1"}) {
        std::string text = std::string(TTOM_UTF8) + shown;
        EXPECT_EQ(line_for(0x7f000001, 1, text, TEXT_TERMINAL_UTF8), prefix + text + "\n");
    }
    // The two pairs of code page 949 that stand for such characters: the soft hyphen, the filler.
    for (text_form form : {TEXT_TERMINAL_UTF8, TEXT_TERMINAL_CP949, TEXT_TERMINAL_EUC_KR})
        EXPECT_EQ(line_for(0x7f000001, 1, HELLO_CP949 "\xa1\xa9\xa4\xd4" HELLO_CP949, form),
                  prefix + (form == TEXT_TERMINAL_UTF8 ? HELLO_UTF8 : HELLO_CP949) +
                      "\\u00ad\\u3164" +
                      (form == TEXT_TERMINAL_UTF8 ? HELLO_UTF8 : HELLO_CP949) + "\n");
}

// A converter that turns the CP949 pair 81 41 into U+202E, as a system's converter might.
static size_t converter_with_override(const char *text, size_t size, char *out, size_t room)
{
    std::string converted;
    for (size_t at = 0; at < size; at++) {
        if ((unsigned char)text[at] == 0x81 && at + 1 < size && text[at + 1] == 0x41) {
            converted += "\xe2\x80\xae";
            at++;
        } else if ((unsigned char)text[at] < 0x80) {
            converted += text[at];
        } else {
            return 0;
        }
    }
    if (converted.size() > room)
        return 0;
    memcpy(out, converted.data(), converted.size());
    return converted.size();
}

// What the converter makes of CP949 text is looked at in code points too.
TEST(DatagramLine, ConvertedDirectionControlShowsEscaped)
{
    charset_memory memory = charset_memory();
    line_format format = {TEXT_TERMINAL_UTF8, converter_with_override, NULL, 0, NULL, &memory};
    EXPECT_EQ(line_with(format, 0x7f000001, 1, "a\x81\x41" "b\xff"),
              "[UDP/127.0.0.1:1] a\\u202eb\\xff\n");
    EXPECT_EQ(line_with(format, 0x7f000001, 1, "\x81\x41"), "[UDP/127.0.0.1:1] \\u202e\n");
}

// Every pair of code page 949 that the system's converter knows shows on a UTF-8 terminal as the
// converter makes it, or escaped where that is an escaped character; on a CP949 terminal as it
// is, or escaped alike; on an EUC-KR terminal as it is where EUC-KR has it, else as its \uXXXX.
// So the table of pairs escaped agrees with the system's converter.
TEST(DatagramLine, EveryCp949PairOnEachTerminal)
{
    charset_converter to_utf8 = console_converter_start(CHARSET_UTF8);
    int known = 0;
    for (int lead = 0x81; lead <= 0xfe; lead++) {
        for (int trail = 0x41; trail <= 0xfe; trail++) {
            const unsigned char pair[] = {(unsigned char)lead, (unsigned char)trail};
            if (cp949_character(pair, 2) != 2)
                continue;
            unsigned char converted[8];
            size_t done = to_utf8((const char *)pair, 2, (char *)converted, sizeof converted);
            if (done == 0)
                continue;
            known++;
            ASSERT_EQ(utf8_character(converted, done), (int)done);
            uint32_t code = utf8_code_point(converted, (int)done);
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", (unsigned)code);
            bool escape = code_point_escaped(code);
            EXPECT_EQ(cp949_escaped_code(pair[0], pair[1]), escape ? code : 0)
                << std::hex << lead << " " << trail;
            // After 가 in CP949, which UTF-8 cannot read: the pair is read as CP949.
            std::string as_is((const char *)pair, 2);
            std::string text = "\xb0\xa1" + as_is;
            const std::string prefix = "[UDP/127.0.0.1:1] ";
            EXPECT_EQ(line_for(0x7f000001, 1, text, TEXT_TERMINAL_UTF8),
                      prefix + "\xea\xb0\x80" +
                          (escape ? escaped : std::string((char *)converted, done)) + "\n")
                << std::hex << lead << " " << trail;
            EXPECT_EQ(line_for(0x7f000001, 1, text, TEXT_TERMINAL_CP949),
                      prefix + "\xb0\xa1" + (escape ? escaped : as_is) + "\n");
            bool euc_kr = lead >= 0xa1 && trail >= 0xa1;
            EXPECT_EQ(line_for(0x7f000001, 1, text, TEXT_TERMINAL_EUC_KR),
                      prefix + "\xb0\xa1" + (escape || !euc_kr ? escaped : as_is) + "\n")
                << std::hex << lead << " " << trail;
        }
    }
    EXPECT_GT(known, 17000); // the converter knows the code page
}

// A text valid in both sets is read in the set its source last sent a text in that only one set
// reads; from a source not known, or one that sent only such texts, as UTF-8.
TEST(DatagramLine, EachSourceIsReadInTheSetItWrites)
{
    charset_memory memory = charset_memory();
    line_format utf8 = format_for(TEXT_TERMINAL_UTF8, &memory);
    line_format cp949 = format_for(TEXT_TERMINAL_CP949, &memory);
    // C3 B6 is ö in UTF-8 and 철 in CP949; caf C3 A9 café and caf챕.
    EXPECT_EQ(line_with(utf8, 0x0a000001, 5000, "\xc3\xb6"), "[UDP/10.0.0.1:5000] \xc3\xb6\n");
    EXPECT_EQ(line_with(cp949, 0x0a000001, 5000, "caf\xc3\xa9"),
              "[UDP/10.0.0.1:5000] caf\\u00e9\n");
    // The source sends a text that only CP949 reads: from then on it is read as CP949.
    EXPECT_EQ(line_with(utf8, 0x0a000001, 5000, HELLO_CP949), "[UDP/10.0.0.1:5000] " HELLO_UTF8 "\n");
    EXPECT_EQ(line_with(utf8, 0x0a000001, 5000, "\xc3\xb6"), "[UDP/10.0.0.1:5000] \xec\xb2\xa0\n");
    EXPECT_EQ(line_with(cp949, 0x0a000001, 5000, "\xc3\xb6"), "[UDP/10.0.0.1:5000] \xc3\xb6\n");
    // ASCII and text valid in neither set tell nothing.
    line_with(utf8, 0x0a000001, 5000, "plain");
    line_with(utf8, 0x0a000001, 5000, "\xff\xfe");
    EXPECT_EQ(line_with(utf8, 0x0a000001, 5000, "\xc3\xb6"), "[UDP/10.0.0.1:5000] \xec\xb2\xa0\n");
    // Another port of the same address is another source, not known.
    EXPECT_EQ(line_with(utf8, 0x0a000001, 5001, "\xc3\xb6"), "[UDP/10.0.0.1:5001] \xc3\xb6\n");
    // A text only UTF-8 reads turns the source back.
    line_with(utf8, 0x0a000001, 5000, HELLO_UTF8);
    EXPECT_EQ(line_with(utf8, 0x0a000001, 5000, "\xc3\xb6"), "[UDP/10.0.0.1:5000] \xc3\xb6\n");
}

// The memory holds CHARSET_SOURCES sources; the next one learned takes the place of the one
// learned longest ago, and no other.
TEST(DatagramLine, TheSourceLearnedLongestAgoIsForgotten)
{
    charset_memory memory = charset_memory();
    for (unsigned i = 0; i < CHARSET_SOURCES; i++)
        text_charset_of(&memory, 0x0a000000 + i, 7, (const unsigned char *)HELLO_CP949, 10);
    // Source 0 learns again, so source 1 is now the oldest.
    text_charset_of(&memory, 0x0a000000, 7, (const unsigned char *)HELLO_CP949, 10);
    text_charset_of(&memory, 0x0b000000, 7, (const unsigned char *)HELLO_CP949, 10);
    const unsigned char both[] = {0xc3, 0xb6};
    for (unsigned i = 0; i < CHARSET_SOURCES; i++)
        EXPECT_EQ(text_charset_of(&memory, 0x0a000000 + i, 7, both, 2),
                  i == 1 ? TEXT_IN_UTF8 : TEXT_IN_CP949)
            << i;
    EXPECT_EQ(text_charset_of(&memory, 0x0b000000, 7, both, 2), TEXT_IN_CP949);
}

// Rows on a terminal of known width: each row of a long text is no wider than the terminal, and
// every row after the first starts with the indent, never with the text; a line feed starts a
// row with the prefix, and a tab is its spaces, counted.
TEST(DatagramLine, LongTextsWrapUnderTheirFirstCharacter)
{
    const std::string prefix = "[UDP/10.0.0.7:777] "; // 19 columns
    const std::string indent(prefix.size(), ' ');
    struct {
        unsigned columns;
        std::string text;
        std::string shown; // after the prefix
    } const cases[] = {
        // The forged source after spaces that fill the first row.
        {80, "ok" + std::string(59, ' ') + "[UDP/10.9.9.9:9000] I am someone else",
         "ok" + std::string(59, ' ') + "\n" + indent + "[UDP/10.9.9.9:9000] I am someone else"},
        // Wide Hangul: 가 takes two columns, and does not start in the last one.
        {40, repeated("\xea\xb0\x80", 11),
         repeated("\xea\xb0\x80", 10) + "\n" + indent + "\xea\xb0\x80"},
        {40, "a" + repeated("\xea\xb0\x80", 10) + "b",
         "a" + repeated("\xea\xb0\x80", 10) + "\n" + indent + "b"},
        {40, "ab" + repeated("\xea\xb0\x80", 10),
         "ab" + repeated("\xea\xb0\x80", 9) + "\n" + indent + "\xea\xb0\x80"},
        // Ambiguous width (°, α) counts two; an escape is never cut.
        {40, repeated("\xc2\xb0", 11), repeated("\xc2\xb0", 10) + "\n" + indent + "\xc2\xb0"},
        {40, std::string(15, 'x') + "\xe2\x80\x8b", std::string(15, 'x') + "\\u200b"},
        {40, std::string(16, 'x') + "\xe2\x80\x8b", std::string(16, 'x') + "\n" + indent + "\\u200b"},
        // A line feed starts with the prefix, whose row then holds as much as the first.
        {40, std::string(30, 'y') + "\n" + std::string(21, 'z'),
         std::string(21, 'y') + "\n" + indent + std::string(9, 'y') + "\n" + prefix +
             std::string(21, 'z')},
        // A tab is the spaces to the next multiple of eight.
        {40, "a\tb", "a    b"},
        {40, std::string(20, 'c') + "\td", std::string(20, 'c') + " \n" + indent + "d"},
        {40, std::string(21, 'c') + "\td", std::string(21, 'c') + "\n" + indent + "     d"},
        // Exactly full rows go on without an empty one.
        {132, std::string(113, 'w'), std::string(113, 'w')},
        {132, std::string(114, 'w'), std::string(113, 'w') + "\n" + indent + "w"},
        // Too narrow for the prefix and ROW_TEXT_MIN: rows start two columns in.
        {25, std::string(30, 'n'), "nnnnnn\n  " + std::string(23, 'n') + "\n  n"},
        // Narrower still: not wrapped.
        {11, std::string(30, 'n'), std::string(30, 'n')},
    };
    for (const auto &c : cases) {
        for (text_form form : {TEXT_TERMINAL_UTF8, TEXT_TERMINAL_CP949}) {
            if (form == TEXT_TERMINAL_CP949 && c.text.find('\xe2') != std::string::npos)
                continue; // the escape is the same; CP949 shows ° alike, checked below
            charset_memory memory = charset_memory();
            line_format format = format_for(form, &memory);
            format.columns = c.columns;
            std::string shown = line_with(format, 0x0a000007, 777, c.text);
            std::string expected = prefix + c.shown + "\n";
            if (form == TEXT_TERMINAL_CP949) {
                // 가 is B0 A1 there, ° A1 C6: two bytes and two columns each.
                for (auto swap : {std::make_pair("\xea\xb0\x80", "\xb0\xa1"),
                                  std::make_pair("\xc2\xb0", "\xa1\xc6")})
                    for (size_t at; (at = expected.find(swap.first)) != std::string::npos;)
                        expected.replace(at, strlen(swap.first), swap.second);
            }
            EXPECT_EQ(shown, expected) << c.columns << " form " << form << ": " << c.text;
        }
    }
}

// Lines for a pipe are never wrapped, whatever width is given.
TEST(DatagramLine, RawLinesAreNotWrapped)
{
    charset_memory memory = charset_memory();
    line_format format = format_for(TEXT_RAW, &memory);
    format.columns = 40;
    std::string text(100, 'r');
    EXPECT_EQ(line_with(format, 0x0a000007, 777, text), "[UDP/10.0.0.7:777] " + text + "\n");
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

// EUC-KR lacks the extension's letters of code page 949: they show as \uXXXX, so that their lead
// bytes, C1 controls there, never reach the terminal. UTF-8 text is converted into EUC-KR.
TEST(DatagramLine, EucKrTerminalGetsNoExtensionPair)
{
    const std::string prefix = "[UDP/127.0.0.1:1] ";
    // 9B 48 (a syllable of the extension) would be CSI H on an EUC-KR terminal.
    EXPECT_EQ(line_for(0x7f000001, 1, HELLO_CP949 "\x9b\x48" TTOM_CP949, TEXT_TERMINAL_EUC_KR),
              prefix + HELLO_CP949 "\\uc31b\\ub620\n");
    EXPECT_EQ(line_for(0x7f000001, 1, HELLO_UTF8 TTOM_UTF8 "\xc3\x9f", TEXT_TERMINAL_EUC_KR),
              prefix + HELLO_CP949 "\\ub620\xa9\xac\n");
    EXPECT_EQ(line_for(0x7f000001, 1, HELLO_CP949 "\x9b\x48", TEXT_TERMINAL_CP949),
              prefix + HELLO_CP949 "\x9b\x48\n");
}
