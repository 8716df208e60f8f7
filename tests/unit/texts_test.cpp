#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "texts.h"

TEST(LanguageOf, ListsAsTheEnvironmentGivesThem)
{
    // "ko" counts in either case when the name ends there or a separator follows, so "kok_IN" and
    // "kor" do not match. In a list the first language with texts wins: "de:fr:ko:en" passes over
    // two and gives Korean, while "en:ko" stops at English.
    struct {
        const char *list;
        language expected;
    } cases[] = {
        {"ko", LANGUAGE_KOREAN},
        {"ko_KR.UTF-8", LANGUAGE_KOREAN},
        {"ko_KR.eucKR", LANGUAGE_KOREAN},
        {"ko_KR.CP949", LANGUAGE_KOREAN},
        {"ko-KR", LANGUAGE_KOREAN},          // as Windows names it
        {"KO_kr", LANGUAGE_KOREAN},
        {"ko@latin", LANGUAGE_KOREAN},
        {"de:fr:ko:en", LANGUAGE_KOREAN},    // the first that has texts here
        {"en:ko", LANGUAGE_ENGLISH},
        {"en_US.UTF-8", LANGUAGE_ENGLISH},
        {"de_DE.UTF-8", LANGUAGE_ENGLISH},   // no texts: English
        {"kok_IN", LANGUAGE_ENGLISH},        // Konkani, not Korean
        {"k", LANGUAGE_ENGLISH},
        {"kor", LANGUAGE_ENGLISH},
        {":ko", LANGUAGE_KOREAN},
        {"", LANGUAGE_ENGLISH},
    };
    for (const auto &c : cases)
        EXPECT_EQ(language_of(c.list), c.expected) << c.list;
}

// The POSIX environment, read as GNU gettext reads it.
TEST(UserLanguages, FirstSetOfTheEnvironment)
{
    struct {
        const char *language, *lc_all, *lc_messages, *lang, *expected;
    } cases[] = {
        {NULL, NULL, NULL, "ko_KR.UTF-8", "ko_KR.UTF-8"},
        {NULL, NULL, "ko_KR.eucKR", "en_US.UTF-8", "ko_KR.eucKR"},
        {NULL, "en_US.UTF-8", "ko_KR.UTF-8", "ko_KR.UTF-8", "en_US.UTF-8"},
        {NULL, "", "", "ko_KR.UTF-8", "ko_KR.UTF-8"}, // set but empty: passed over
        {"ko:en", NULL, NULL, "en_US.UTF-8", "ko:en"},
        {"", NULL, NULL, "ko_KR.UTF-8", "ko_KR.UTF-8"},
        {"ko", NULL, NULL, NULL, ""},          // the C locale: LANGUAGE does not count
        {"ko", "C", NULL, "ko_KR.UTF-8", ""},
        {"ko", "POSIX", NULL, NULL, ""},
        // C.UTF-8 is no C locale: LANGUAGE counts there, as the system's gettext has it.
        {"ko", "C.UTF-8", NULL, NULL, "ko"},
        {"ko", NULL, NULL, "C.UTF-8", "ko"},
        {"ko", NULL, NULL, "C.utf8", "ko"},
        {"ko", NULL, "C", "C.UTF-8", ""},      // the first set decides: C
        {"ko", "C.UTF-8", "C", NULL, "ko"},    // LC_ALL comes before LC_MESSAGES
        {"ko", NULL, "POSIX", "ko_KR.UTF-8", ""},
        {"fr:ko", NULL, NULL, "C.UTF-8", "fr:ko"},
        {NULL, NULL, NULL, NULL, ""},
    };
    const char *const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const auto &c : cases) {
        const char *values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
        std::string shown;
        for (int i = 0; i < 4; i++) {
            if (values[i] == NULL)
                unsetenv(names[i]);
            else
                setenv(names[i], values[i], 1);
            shown += std::string(names[i]) + "=" + (values[i] ? values[i] : "(unset)") + " ";
        }
        EXPECT_STREQ(user_languages(), c.expected) << shown;
    }
    for (const char *name : names)
        unsetenv(name);
}

TEST(FillText, PlaceHoldersAreReplaced)
{
    const text_value values[] = {{"program", "quellis"}, {"count", "12"}, {"empty", ""}};
    // A name without a value and a brace that is never closed stay as written. In "{{program}}"
    // only the inner pair is a place holder, so the outer braces remain around "quellis".
    struct {
        const char *text, *expected;
    } cases[] = {
        {"{program}: {count} bytes", "quellis: 12 bytes"},
        {"{count}{count}", "1212"},
        {"[{empty}]", "[]"},
        {"{unknown} {program", "{unknown} {program"},
        {"{} {{program}}", "{} {quellis}"},
        {"no place holder", "no place holder"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[64];
        size_t length = fill_text(out, sizeof out, c.text, values, 3);
        EXPECT_STREQ(out, c.expected) << c.text;
        EXPECT_EQ(length, strlen(c.expected));
    }
}

TEST(FillText, CutToTheRoomGiven)
{
    const text_value values[] = {{"program", "quellis"}};
    char out[8];
    memset(out, 'x', sizeof out);
    // The full text would be "a quellis b", 11 characters. Room for 8 leaves 7 and the NUL, and
    // the result is the length written, not the length wanted.
    EXPECT_EQ(fill_text(out, sizeof out, "a {program} b", values, 1), 7u);
    EXPECT_STREQ(out, "a quell");
    // Room for one byte holds the NUL alone.
    EXPECT_EQ(fill_text(out, 1, "abc", values, 1), 0u);
    EXPECT_STREQ(out, "");
}

TEST(DecimalText, Digits)
{
    char digits[DECIMAL_ROOM];
    EXPECT_STREQ(decimal_text(0, digits), "0");
    EXPECT_STREQ(decimal_text(9000, digits), "9000");
    EXPECT_STREQ(decimal_text(4294967295UL, digits), "4294967295");
}

// The names in braces of a text.
static std::multiset<std::string> place_holders(const char *text)
{
    std::multiset<std::string> names;
    // The search goes on just after each opening brace, and one with no closing brace after it
    // adds no name. "{program}: {count} bytes" gives "count" and "program".
    for (const char *open = strchr(text, '{'); open != NULL; open = strchr(open + 1, '{')) {
        const char *close = strchr(open, '}');
        if (close != NULL)
            names.insert(std::string(open + 1, close));
    }
    return names;
}

TEST(Texts, EveryTranslationHasTheEnglishPlaceHoldersAndLineEnds)
{
    for (int id = 0; id < TEXT_COUNT; id++) {
        const char *english = text_in((text_id)id, LANGUAGE_ENGLISH);
        ASSERT_NE(english, nullptr) << id;
        std::multiset<std::string> wanted = place_holders(english);
        std::set<std::string> names(wanted.begin(), wanted.end());
        // A word of the system's may stand where English needs none ("보내는 인터페이스:").
        text_value words[SYSTEM_WORD_COUNT];
        system_words_in(SYSTEM_POSIX, LANGUAGE_ENGLISH, words);
        bool ends_line = english[0] != '\0' && english[strlen(english) - 1] == '\n';
        for (int in = 1; in < LANGUAGE_COUNT; in++) {
            const char *own = text_in((text_id)id, (language)in);
            if (own == NULL)
                continue;
            std::multiset<std::string> got = place_holders(own);
            std::set<std::string> own_names(got.begin(), got.end());
            for (const text_value &word : words)
                if (!names.count(word.name))
                    own_names.erase(word.name);
            EXPECT_EQ(own_names, names) << own;
            EXPECT_EQ(own[strlen(own) - 1] == '\n', ends_line) << own;
        }
    }
}

TEST(Texts, KoreanInCodePage949ReadsAsWritten)
{
    // Converted at start, and back again by the system's converter: the same text.
    texts_start_in(LANGUAGE_KOREAN, CHARSET_CP949);
    charset_converter to_utf8 = console_converter_start(CHARSET_UTF8);
    for (int id = 0; id < TEXT_COUNT; id++) {
        const char *korean = text_in((text_id)id, LANGUAGE_KOREAN);
        const char *shown = text((text_id)id);
        if (strcmp(korean, text_in((text_id)id, LANGUAGE_ENGLISH)) == 0)
            continue;
        ASSERT_NE(shown, text_in((text_id)id, LANGUAGE_ENGLISH)) << "not converted: " << korean;
        char back[4096];
        size_t length = convert_text(to_utf8, shown, back, sizeof back);
        EXPECT_EQ(std::string(back, length), korean);
    }
    texts_start_in(LANGUAGE_KOREAN, CHARSET_UTF8);
    for (int id = 0; id < TEXT_COUNT; id++)
        EXPECT_STREQ(text((text_id)id), text_in((text_id)id, LANGUAGE_KOREAN));
    texts_start_in(LANGUAGE_ENGLISH, CHARSET_CP949);
    for (int id = 0; id < TEXT_COUNT; id++)
        EXPECT_STREQ(text((text_id)id), text_in((text_id)id, LANGUAGE_ENGLISH));
}
