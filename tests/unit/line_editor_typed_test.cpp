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
    typed_decoder decoder = {};
    std::wstring characters;
    wchar_t character;
    for (char byte : bytes) {
        take_typed_byte(&decoder, byte);
        while (typed_character(&decoder, false, &character))
            characters += character;
    }
    while (typed_character(&decoder, true, &character))
        characters += character;
    return characters;
}

static const wchar_t KEPT = KEPT_BYTE;

TEST(TypedDecoder, Utf8BytesBecomeCharacters)
{
    if (setlocale(LC_CTYPE, "C.UTF-8") == NULL)
        GTEST_SKIP() << "no C.UTF-8 locale";
    struct Case {
        const char *why;
        std::string bytes;
        std::wstring characters;
    };
    const Case cases[] = {
        {"ASCII", "ab", L"ab"},
        {"a character of three bytes", "\xed\x95\x9c", L"\xd55c"},
        {"a character of four bytes", "\xf0\x9f\x98\x80", L"\x1f600"},
        {"NUL is a character", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"a byte that starts nothing is kept", "\xff" "a\x80" "b",
         {KEPT + 0xff, L'a', KEPT + 0x80, L'b'}},
        {"a character cut short by ASCII: its bytes are kept, the ASCII stays", "\xed\x95" "a",
         {KEPT + 0xed, KEPT + 0x95, L'a'}},
        {"a character cut short by another: the other stays", "\xed\x95\xed\x95\x9c",
         {KEPT + 0xed, KEPT + 0x95, L'\xd55c'}},
        {"an overlong form is kept as bytes", "\xc0\xaf" "a", {KEPT + 0xc0, KEPT + 0xaf, L'a'}},
        {"a character cut short by the end", "a\xed\x95", {L'a', KEPT + 0xed, KEPT + 0x95}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decoded(c.bytes), c.characters) << c.why;
        // The same at once, and back to the bytes as typed.
        std::vector<wchar_t> wide(c.bytes.size() + 1);
        size_t count = typed_text_characters(c.bytes.data(), c.bytes.size(), wide.data());
        EXPECT_EQ(std::wstring(wide.data(), count), c.characters) << c.why;
        std::string back(count * MB_CUR_MAX, '\0');
        back.resize(characters_typed_text(wide.data(), count, &back[0]));
        EXPECT_EQ(back, c.bytes) << c.why;
    }
    setlocale(LC_CTYPE, "C");
}

TEST(TypedDecoder, BytesOfNoCharacterInEucKrAreKept)
{
    // CP949's extra letters are no EUC-KR: 똠 (8C 63) is a byte kept and a letter c.
    if (setlocale(LC_CTYPE, "ko_KR.EUC-KR") == NULL && setlocale(LC_CTYPE, "ko_KR.euckr") == NULL)
        GTEST_SKIP() << "no ko_KR.EUC-KR locale";
    EXPECT_EQ(decoded("\x8c\x63\xbe\xc8"), (std::wstring{KEPT + 0x8c, L'c', L'\xc548'}));
    setlocale(LC_CTYPE, "C");
}

TEST(PastedText, LineEndsBecomeLineFeeds)
{
    const struct {
        std::string text, lines;
    } cases[] = {
        {"a\rb\r", "a\nb\n"}, {"a\r\n\r\nb", "a\n\nb"}, {"a\n\rb", "a\n\nb"}, {"", ""},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        text.resize(pasted_line_feeds(&text[0], text.size()));
        EXPECT_EQ(text, c.lines);
    }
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

TEST(CursorRow, RowsAsTheEditorDrawsThem)
{
    if (setlocale(LC_CTYPE, "C.UTF-8") == NULL)
        GTEST_SKIP() << "no C.UTF-8 locale";
    const std::wstring prompt = L"[보낼 데이터]"; // 13 columns
    const std::wstring hangul(40, L'가');
    struct {
        std::wstring line;
        size_t before_cursor, columns, row;
    } cases[] = {
        {L"", 0, 80, 0},
        {std::wstring(66, L'a'), 66, 80, 0},
        {std::wstring(67, L'a'), 67, 80, 1}, // a full row: the cursor at the next one's start
        {std::wstring(67, L'a'), 10, 80, 0},
        {hangul, 33, 80, 0},                 // 79 columns
        {hangul, 34, 80, 1},                 // the 34th does not fit in the one column left
        {hangul, 40, 40, 2},
        {L"\tb", 2, 17, 1},                  // the tab up to column 16, b fills the row
        {std::wstring(1, (wchar_t)(KEPT_BYTE + 0xe9)), 1, 20, 1}, // \U+DCE9
    };
    for (const auto &one : cases)
        EXPECT_EQ(cursor_row(prompt.data(), prompt.size(), one.line.data(), one.before_cursor,
                             one.columns),
                  one.row)
            << one.before_cursor << " of " << one.line.size() << " at " << one.columns;
    setlocale(LC_CTYPE, "C");
}
