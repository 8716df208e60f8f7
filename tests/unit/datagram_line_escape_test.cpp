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
    // In CP949 text the same two bytes are one ordinary character, the Hangul syllable 혴: alone,
    // they hold one syllable in CP949 and none in UTF-8, and so are read as CP949.
    EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b\xb0\xa1", TEXT_TERMINAL_CP949),
              "[UDP/127.0.0.1:1] \xc2\x9b\xb0\xa1\n");
    EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b", TEXT_TERMINAL_CP949),
              "[UDP/127.0.0.1:1] \xc2\x9b\n");
    EXPECT_EQ(line_for(0x7f000001, 1, "\xc2\x9b", TEXT_TERMINAL_UTF8),
              "[UDP/127.0.0.1:1] \xed\x98\xb4\n");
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

// The marks and embeddings that change the direction of text, and the characters of no width,
// show escaped on a terminal of either set; each range by its first and last code point.
TEST(DatagramLine, DirectionAndInvisibleCharactersShowEscaped)
{
    struct {
        const char *utf8;
        const char *shown;
    } const cases[] = {
        {"\xd8\x9c", "\\u061c"},     {"\xe2\x80\x8b", "\\u200b"}, {"\xe2\x80\x8d", "\\u200d"},
        {"\xe2\x80\x8e", "\\u200e"}, {"\xe2\x80\x8f", "\\u200f"}, {"\xe2\x80\xaa", "\\u202a"},
        {"\xe2\x80\xae", "\\u202e"}, {"\xe2\x81\xa0", "\\u2060"}, {"\xe2\x81\xa4", "\\u2064"},
        {"\xe2\x81\xa6", "\\u2066"}, {"\xe2\x81\xa9", "\\u2069"}, {"\xef\xbb\xbf", "\\ufeff"},
    };
    const std::string prefix = "[UDP/127.0.0.1:1] ";
    for (const auto &c : cases) {
        // Between two syllables in UTF-8, so that the text is read as UTF-8.
        std::string text = std::string(TTOM_UTF8) + "abc" + c.utf8 + "cba" TTOM_UTF8;
        EXPECT_EQ(line_for(0x7f000001, 1, text.c_str(), TEXT_TERMINAL_UTF8),
                  prefix + TTOM_UTF8 "abc" + c.shown + "cba" TTOM_UTF8 "\n")
            << c.shown;
        EXPECT_EQ(line_for(0x7f000001, 1, text.c_str(), TEXT_TERMINAL_CP949),
                  prefix + TTOM_CP949 "abc" + c.shown + "cba" TTOM_CP949 "\n")
            << c.shown;
        EXPECT_EQ(line_for(0x7f000001, 1, text.c_str(), TEXT_RAW), prefix + text + "\n");
    }
    // Their neighbours show as they are.
    for (const char *shown : {"\xe2\x80\x8a", "\xe2\x80\x90", "\xe2\x80\xa9", "\xe2\x80\xaf",
                              "\xe2\x81\x9f", "\xe2\x81\xa5", "\xe2\x81\xaa", "\xef\xbb\xbe"}) {
        std::string text = std::string(TTOM_UTF8) + shown;
        EXPECT_EQ(line_for(0x7f000001, 1, text.c_str(), TEXT_TERMINAL_UTF8), prefix + text + "\n");
    }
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
    char line[DATAGRAM_LINE_MAX];
    size_t length = format_datagram_line(line, 0x7f000001, 1, "a\x81\x41" "b\xff",
                                         TEXT_TERMINAL_UTF8, converter_with_override);
    EXPECT_EQ(with_line_feeds(line, length), "[UDP/127.0.0.1:1] a\\u202eb\\xff\n");
    length = format_datagram_line(line, 0x7f000001, 1, "\x81\x41", TEXT_TERMINAL_UTF8,
                                  converter_with_override);
    EXPECT_EQ(with_line_feeds(line, length), "[UDP/127.0.0.1:1] \\u202e\n");
}

// The system's converter gives no CP949 pair a character that is shown escaped: so CP949 text on
// a CP949 terminal, shown as it is, holds none either.
TEST(DatagramLine, NoCp949PairIsShownEscaped)
{
    charset_converter to_utf8 = console_converter_start(CHARSET_UTF8);
    int known = 0;
    for (int lead = 0x81; lead <= 0xfe; lead++) {
        for (int trail = 0x41; trail <= 0xfe; trail++) {
            const unsigned char pair[] = {(unsigned char)lead, (unsigned char)trail};
            if (cp949_character(pair, 2) != 2)
                continue;
            char converted[8];
            size_t done = to_utf8((const char *)pair, 2, converted, sizeof converted);
            if (done == 0)
                continue;
            known++;
            // Before 가 in CP949, which UTF-8 cannot read: the pair is read as CP949.
            std::string text = std::string((const char *)pair, 2) + "\xb0\xa1";
            EXPECT_EQ(line_for(0x7f000001, 1, text.c_str(), TEXT_TERMINAL_UTF8),
                      "[UDP/127.0.0.1:1] " + std::string(converted, done) + "\xea\xb0\x80\n")
                << std::hex << lead << " " << trail;
        }
    }
    EXPECT_GT(known, 17000); // the converter knows the code page
}
