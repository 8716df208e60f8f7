#include "charsets.h"

#include <gtest/gtest.h>

#include <string.h>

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

// Text read in the set that only it is valid in, whatever the source sent before; ASCII in
// either; and text valid in neither in the set that leaves fewer bytes outside characters.
TEST(Charsets, TextValidInOneSetIsReadInIt)
{
    struct {
        std::string bytes;
        text_charset charset;
    } const cases[] = {
        {"", TEXT_IN_UTF8},
        {"ascii", TEXT_IN_UTF8},
        {"\xea\xb0\x80", TEXT_IN_UTF8},            // 가 in UTF-8
        {"\xb0\xa1\xc8\xfe", TEXT_IN_CP949},        // 가 and 힝 in CP949
        {"\xb0\xa1\xff", TEXT_IN_CP949},            // ... and a byte of neither
        {"\xea\xb0\x80\x80\x80", TEXT_IN_UTF8},     // 가 in UTF-8 and two bytes of neither
    };
    for (text_charset before : {TEXT_IN_UTF8, TEXT_IN_CP949}) {
        for (const auto &c : cases) {
            charset_memory memory = charset_memory();
            const char *teach = before == TEXT_IN_UTF8 ? "\xea\xb0\x80" : "\xb0\xa1";
            text_charset_of(&memory, 1, 2, (const unsigned char *)teach, strlen(teach));
            EXPECT_EQ(text_charset_of(&memory, 1, 2, (const unsigned char *)c.bytes.data(),
                                      c.bytes.size()),
                      c.charset)
                << c.bytes;
        }
    }
}

// The tables made from the Unicode Character Database: a few characters of each kind.
TEST(Charsets, EscapedAndWideCharacters)
{
    for (uint32_t code : {0x80u, 0x9fu, 0xadu, 0x34fu, 0x61cu, 0x115fu, 0x1160u, 0x180eu, 0x200bu,
                          0x2028u, 0x2029u, 0x202eu, 0x2066u, 0x206fu, 0x3164u, 0xfe0fu, 0xfeffu,
                          0xffa0u, 0xe0001u, 0xe007fu})
        EXPECT_TRUE(code_point_escaped(code)) << std::hex << code;
    for (uint32_t code : {0xa0u, 0xe9u, 0x1100u, 0x3131u, 0xac00u, 0x10ffffu})
        EXPECT_FALSE(code_point_escaped(code)) << std::hex << code;
    // Narrow and neutral: one column. Wide, fullwidth, ambiguous, emoji, unassigned, and
    // neutral that the C library draws two wide (the Yijing hexagrams): two.
    for (uint32_t code : {0xf6u, 0x4b1u, 0x20a9u, 0xff61u, 0xffa1u})
        EXPECT_EQ(code_point_columns(code), 1u) << std::hex << code;
    for (uint32_t code : {0x1100u, 0xac00u, 0xd7a3u, 0x4e00u, 0xff01u, 0xb0u, 0x3b1u, 0x2460u,
                          0x1f600u, 0x1f1e6u, 0x0378u, 0x20000u, 0x4dc0u, 0x4dffu})
        EXPECT_EQ(code_point_columns(code), 2u) << std::hex << code;
}
