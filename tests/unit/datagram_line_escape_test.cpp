#include "datagram_line_cases.h"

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
