#include "datagram_line.h"

#include <gtest/gtest.h>

#include <string>

static std::string line_for(uint32_t address, unsigned port, const char *text, text_form form)
{
    char line[DATAGRAM_LINE_MAX];
    return std::string(line, format_datagram_line(line, address, port, text, form));
}

TEST(DatagramLine, NamesSourceAndText)
{
    EXPECT_EQ(line_for(0x0a000007, 777, "hi", TEXT_RAW), "[UDP/10.0.0.7:777] hi\n");
    EXPECT_EQ(line_for(0xffffffff, 65535, "", TEXT_RAW), "[UDP/255.255.255.255:65535] \n");
    EXPECT_EQ(line_for(0, 0, "a\x1b", TEXT_RAW), "[UDP/0.0.0.0:0] a\x1b\n");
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

TEST(DatagramLine, LongestLineFits)
{
    // The longest source, and a full message of UTF-8 C1 controls: each pair shows as six bytes.
    std::string text;
    for (int i = 0; i < 256; i++)
        text += "\xc2\x9b";
    std::string line = line_for(0xffffffff, 65535, text.c_str(), TEXT_ESCAPED_UTF8);
    EXPECT_EQ(line.size(), (size_t)DATAGRAM_LINE_MAX);
}
