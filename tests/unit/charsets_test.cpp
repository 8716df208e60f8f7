#include "charsets.h"

#include <gtest/gtest.h>

#include "console.h"

#include <string>

namespace {

struct Case {
    const char *name;
    std::string bytes;
    int utf8;  // utf8_character of the bytes
    int cp949; // cp949_character of the bytes
};

const Case CASES[] = {
    {"ASCII", "a", 1, 1},
    {"NUL", std::string(1, '\0'), 1, 1},
    {"2-byte UTF-8 (e-acute), also a CP949 pair", "\xc3\xa9", 2, 2},
    {"3-byte UTF-8 (ga): a CP949 pair, then 80", "\xea\xb0\x80", 3, 2},
    {"4-byte UTF-8 (emoji)", "\xf0\x9f\x98\x80", 4, CHARACTER_INVALID},
    {"UTF-8 cut after 1 of 3", "\xea", CHARACTER_CUT_SHORT, CHARACTER_CUT_SHORT},
    {"UTF-8 cut after 2 of 3", "\xea\xb0", CHARACTER_CUT_SHORT, 2},
    {"UTF-8 cut after 3 of 4", "\xf0\x9f\x98", CHARACTER_CUT_SHORT, CHARACTER_INVALID},
    {"overlong 2-byte", "\xc0\x80", CHARACTER_INVALID, CHARACTER_INVALID},
    {"overlong 3-byte", "\xe0\x80\x80", CHARACTER_INVALID, CHARACTER_INVALID},
    {"surrogate", "\xed\xa0\x80", CHARACTER_INVALID, CHARACTER_INVALID},
    {"past U+10FFFF", "\xf4\x90\x80\x80", CHARACTER_INVALID, CHARACTER_INVALID},
    {"lone continuation byte", "\x80", CHARACTER_INVALID, CHARACTER_INVALID},
    {"CP949 ga (b0 a1)", "\xb0\xa1", CHARACTER_INVALID, 2},
    {"CP949 extension letter (81 41)", "\x81\x41", CHARACTER_INVALID, 2},
    {"CP949 extension row with trail 81 (a1 81)", "\xa1\x81", CHARACTER_INVALID, 2},
    {"CP949 row c7 takes no ASCII trail", "\xc7\x41", CHARACTER_INVALID, CHARACTER_INVALID},
    {"CP949 lone lead at the end", "\xb0", CHARACTER_INVALID, CHARACTER_CUT_SHORT},
    {"CP949 lead then a control byte", "\xb0\x0a", CHARACTER_INVALID, CHARACTER_INVALID},
    {"ff belongs to neither", "\xff", CHARACTER_INVALID, CHARACTER_INVALID},
};

TEST(Charsets, FirstCharacter)
{
    for (const Case &c : CASES) {
        const unsigned char *bytes = (const unsigned char *)c.bytes.data();
        EXPECT_EQ(utf8_character(bytes, c.bytes.size()), c.utf8) << c.name;
        EXPECT_EQ(cp949_character(bytes, c.bytes.size()), c.cp949) << c.name;
    }
}

TEST(Charsets, WholeTexts)
{
    std::string hello_utf8 = "\xec\x95\x88\xeb\x85\x95 ok"; // 안녕 ok
    std::string hello_cp949 = "\xbe\xc8\xb3\xe7 ok";
    const unsigned char *u = (const unsigned char *)hello_utf8.data();
    const unsigned char *c = (const unsigned char *)hello_cp949.data();
    EXPECT_TRUE(utf8_valid(u, hello_utf8.size()));
    EXPECT_FALSE(cp949_valid(u, hello_utf8.size()));
    EXPECT_TRUE(cp949_valid(c, hello_cp949.size()));
    EXPECT_FALSE(utf8_valid(c, hello_cp949.size()));
    EXPECT_FALSE(utf8_valid(u, hello_utf8.size() - 4)); // ends inside 녕
    EXPECT_TRUE(utf8_valid(u, 0));
}

TEST(Charsets, Utf8PrefixStopsBeforeWhatIsNoWholeCharacter)
{
    struct Case {
        std::string bytes;
        size_t prefix;
        int stop; // where prefix is short of the size
    };
    const Case cases[] = {
        {"ok \xea\xb0\x80\xea\xb0", 6, CHARACTER_CUT_SHORT},     // 가, then 2 of 3 bytes
        {"\xea\xb0\x80\xed\xa0\x80", 3, CHARACTER_INVALID},     // 가, then a surrogate
        {"\xea\xb0\x80\xe0\x80\x80", 3, CHARACTER_INVALID},     // 가, then an overlong form
        {"\xf0\x9f\x98\x80\xc3", 4, CHARACTER_CUT_SHORT},        // an emoji, then a lead
        {"\xea\xb0\x80" "ab\xf4\x8f\xbf\xbf", 9, 0},           // all whole
    };
    for (const Case &c : cases) {
        int stop = 0;
        size_t prefix = utf8_prefix((const unsigned char *)c.bytes.data(), c.bytes.size(), &stop);
        EXPECT_EQ(prefix, c.prefix) << c.bytes;
        EXPECT_EQ(stop, c.stop) << c.bytes;
    }
}

} // namespace

// The Hangul syllables that the code page's structure finds are those that the system's converter
// turns into U+AC00 to U+D7A3, pair by pair, and all 11,172 of them.
TEST(Charsets, Cp949HangulSyllablesAreThoseOfTheConverter)
{
    charset_converter to_utf8 = console_converter_start(CHARSET_UTF8);
    long syllables = 0;
    for (int lead = 0x81; lead <= 0xfe; lead++) {
        for (int trail = 0x41; trail <= 0xfe; trail++) {
            const unsigned char pair[] = {(unsigned char)lead, (unsigned char)trail};
            long found = cp949_hangul_syllables(pair, 2);
            if (cp949_character(pair, 2) != 2) {
                EXPECT_EQ(found, -1) << std::hex << lead << " " << trail;
                continue;
            }
            char converted[8];
            size_t done = to_utf8((const char *)pair, 2, converted, sizeof converted);
            long expected = done == 3 ? utf8_hangul_syllables((unsigned char *)converted, 3) : 0;
            EXPECT_EQ(found, expected) << std::hex << lead << " " << trail;
            syllables += found;
        }
    }
    EXPECT_EQ(syllables, 11172);
}

TEST(Charsets, HangulSyllablesOfWholeTexts)
{
    struct {
        std::string bytes;
        long utf8, cp949;
    } const cases[] = {
        {"", 0, 0},
        {"ascii", 0, 0},
        {"\xea\xb0\x80", 1, -1},                       // 가, first syllable
        {"\xed\x9e\xa3", 1, -1},                       // 힣, last syllable
        {"\xea\xaf\xbf\xed\x9e\xa4", 0, 2},            // U+ABFF and U+D7A4, just outside
        {"\xe3\x84\xb1", 0, -1},                       // ㄱ, a letter and no syllable
        {"\xc3\xb6", 0, 1},                            // 철 in CP949
        {"\xb0\xa1\xc8\xfe", -1, 2},                   // 가 and 힝, in KS X 1001's rows
        {"\x81\x41\xc6\x52\xc6\x53", -1, 2},           // the extension's first, last, and after
        {"\xea\xb0\x81\xea\xb0\x81", 2, 2},            // 각각, and in CP949 a Hanja between two
        {"\xea\xb0", -1, 0},                           // cut short in UTF-8
        {"\xb0", -1, -1},
    };
    for (const auto &c : cases) {
        const unsigned char *bytes = (const unsigned char *)c.bytes.data();
        EXPECT_EQ(utf8_hangul_syllables(bytes, c.bytes.size()), c.utf8) << c.bytes;
        EXPECT_EQ(cp949_hangul_syllables(bytes, c.bytes.size()), c.cp949) << c.bytes;
    }
}
