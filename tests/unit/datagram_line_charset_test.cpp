#include "datagram_line_cases.h"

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
