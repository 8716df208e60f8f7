// The line editor's pure pieces: the typed bytes decoded into characters, and the lines kept for
// Up and Down.
#include <gtest/gtest.h>
#include <locale.h>
#include <string.h>

#include <string>
#include <vector>

#include "line_editor_typed_posix.h"

// The characters that the decoder makes of bytes typed one at a time.
static std::wstring decoded(const std::string &bytes)
{
    // One decoder serves the whole string, because it carries the bytes of an unfinished character
    // from call to call. It starts out as all zeros.
    typed_decoder decoder;
    memset(&decoder, 0, sizeof decoder);
    std::wstring characters;
    for (char byte : bytes) {
        wchar_t character;
        // The character counts only when the call returns true: the three bytes ed 95 9c add one
        // character, U+D55C, not three.
        if (decode_typed_byte(&decoder, byte, &character))
            characters += character;
    }
    return characters;
}

TEST(TypedDecoder, Utf8BytesBecomeCharacters)
{
    // The bytes are decoded by the process's LC_CTYPE locale, so without a UTF-8 one the expected
    // characters below could not come out.
    if (setlocale(LC_CTYPE, "C.UTF-8") == NULL)
        GTEST_SKIP() << "no C.UTF-8 locale";
    struct Case {
        const char *why;
        std::string bytes;
        std::wstring characters;
    };
    // Some literals are split because a hex escape takes all the hex digits that follow: "\xff"
    // joined to "a" would be read as one escape.
    const Case cases[] = {
        {"ASCII", "ab", L"ab"},
        {"a character of three bytes", "\xed\x95\x9c", L"\xd55c"},
        {"a character of four bytes", "\xf0\x9f\x98\x80", L"\x1f600"},
        {"NUL is a character", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"a byte that starts nothing is dropped", "\xff" "a\x80" "b", L"ab"},
        {"a character cut short by ASCII: the ASCII stays", "\xed\x95" "a", L"a"},
        {"a character cut short by another: the other stays", "\xed\x95\xed\x95\x9c", L"\xd55c"},
        {"an overlong form is dropped", "\xc0\xaf" "a", L"a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decoded(c.bytes), c.characters) << c.why;
    // The locale belongs to the whole process, so later tests would otherwise run in UTF-8. The
    // EXPECT checks above do not return early, so this line is reached even when a case fails.
    setlocale(LC_CTYPE, "C");
}

// The kept lines, oldest first.
static std::vector<std::string> kept(const kept_lines &k)
{
    return std::vector<std::string>(k.kept, k.kept + k.kept_count);
}

TEST(KeptLines, EachLineSentOnceInARowWithoutItsLineFeed)
{
    kept_lines k = {};
    // The second "one" repeats the newest kept line and is dropped, while the later one follows
    // "two" and is kept. "\n" and "" leave nothing to keep, but a single space is a line.
    const char *const sent[] = {"one\n", "one\n", "two", "\n", "", "one\n", " \n"};
    for (const char *line : sent)
        keep_line(&k, line, strlen(line));
    EXPECT_EQ(kept(k), (std::vector<std::string>{"one", "two", "one", " "}));
    kept_lines_clear(&k);
    EXPECT_EQ(k.kept_count, 0);
}

TEST(KeptLines, TheOldestGoesBeyondTheLimit)
{
    kept_lines k = {};
    std::vector<std::string> expected;
    for (int i = 0; i < HISTORY_LINES + 2; i++) {
        std::string line = "line " + std::to_string(i) + "\n";
        keep_line(&k, line.data(), line.size());
        if (i >= 2)
            expected.push_back(line.substr(0, line.size() - 1));
    }
    EXPECT_EQ(kept(k), expected);
    kept_lines_clear(&k);
}

TEST(KeptLines, UpAndDownStepThroughTheKeptLinesAndBackToTheTypedOne)
{
    kept_lines k = {};
    keep_line(&k, "first\n", 6);
    keep_line(&k, "second\n", 7);
    kept_lines_new_line(&k);
    EXPECT_TRUE(typed_line_shown(&k));
    EXPECT_FALSE(kept_line_there(&k, +1)); // nothing newer than the line being typed
    ASSERT_TRUE(kept_line_there(&k, -1));
    // The typed text is handed over before the first step up, because stepping down past the
    // newest kept line has to give it back.
    ASSERT_TRUE(hold_typed_line(&k, "typ", 3));
    EXPECT_STREQ(step_kept_lines(&k, -1), "second");
    EXPECT_FALSE(typed_line_shown(&k));
    EXPECT_STREQ(step_kept_lines(&k, -1), "first");
    EXPECT_FALSE(kept_line_there(&k, -1)); // nothing older than the oldest
    EXPECT_STREQ(step_kept_lines(&k, +1), "second");
    EXPECT_STREQ(step_kept_lines(&k, +1), "typ");
    EXPECT_TRUE(typed_line_shown(&k));

    // The next line starts below the newest kept line again, wherever the last one ended.
    EXPECT_STREQ(step_kept_lines(&k, -1), "second");
    keep_line(&k, "third\n", 6);
    kept_lines_new_line(&k);
    EXPECT_TRUE(typed_line_shown(&k));
    // An empty typed line is held too: stepping back down to it gives "", not the "typ" held for
    // the line before.
    ASSERT_TRUE(hold_typed_line(&k, "", 0));
    EXPECT_STREQ(step_kept_lines(&k, -1), "third");
    EXPECT_STREQ(step_kept_lines(&k, +1), "");
    kept_lines_clear(&k);
}
