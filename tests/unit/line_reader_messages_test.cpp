#include "line_reader_source.h"

#include <gtest/gtest.h>

struct messages_case {
    const char *name;
    std::string input;
    std::vector<std::string> messages;
};

// Each case read in steps of one byte, of a few and of all at once: how the reads cut the input
// makes no difference.
template <size_t N>
static void expect_messages(const messages_case (&cases)[N], bool empty_line_ends)
{
    for (const auto &c : cases)
        for (size_t step : {1, 5, 65536})
            EXPECT_EQ(messages(c.input, step, empty_line_ends), c.messages)
                << c.name << ", reads of " << step;
}

TEST(LineReader, NulEndsAPiecesTextAndOnlyAFirstPieceEndsTheSender)
{
    const std::string full(MESSAGE_MAX, 'a'), full_b(MESSAGE_MAX, 'b');
    const std::string nul(1, '\0');
    const messages_case cases[] = {
        {"NUL inside a line", "ab" + nul + "cd\nnext\n", {"ab", "next"}},
        {"NUL first: the sender ends", nul + "ab\nnext\n", {}},
        {"NUL first in a later piece: passed over", full + nul + "abc\nnext\n", {full, "next"}},
        {"NUL first in a third piece", full + full_b + nul + "x\n" + "next\n",
         {full, full_b, "next"}},
        {"a later piece after the passed one goes", full + nul + full_b + "cd\n", {full, "bcd"}},
        {"NUL first on the line after a full piece ends", full + "\n" + nul + "x\nnext\n", {full}},
        {"NUL first after a full piece and CR LF ends", full + "\r\n" + nul + "x\nnext\n", {full}},
        {"NUL as the last byte of a piece", std::string(MESSAGE_MAX - 1, 'a') + nul + "xyz\n",
         {std::string(MESSAGE_MAX - 1, 'a'), "xyz"}},
        {"an empty line ends", "a\n\nnext\n", {"a"}},
    };
    expect_messages(cases, true);
}

TEST(LineReader, FromAFileOrAPipeEmptyLinesArePassedOver)
{
    const std::string full(MESSAGE_MAX, 'a');
    const std::string nul(1, '\0');
    const messages_case cases[] = {
        {"an empty line", "one\n\nthree\n", {"one", "three"}},
        {"empty lines first and last", "\n\none\n\n", {"one"}},
        {"only empty lines", "\n\r\n\n", {}},
        {"CR LF alone", "one\r\n\r\ntwo\r\n", {"one", "two"}},
        {"NUL first", nul + "ab\nnext\n", {"next"}},
        {"an empty line after a full piece", full + "\n\nnext\n", {full, "next"}},
        {"no line at all", "", {}},
    };
    expect_messages(cases, false);
}

TEST(LineReader, MessageIsTheTextBeforeANulLessOneLineFeed)
{
    const struct {
        std::string line, message;
    } cases[] = {
        {"hello\n", "hello"},
        {"hello", "hello"},
        {" \t\n", " \t"},
        {"a\r\n", "a\r"},
        {std::string("a\0b\n", 4), "a"},
        {std::string("\0a\n", 3), ""},
        {"\n", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        char line[MESSAGE_MAX + 1];
        memcpy(line, c.line.data(), c.line.size());
        line[c.line.size()] = '\0';
        size_t length = line_message(line);
        EXPECT_EQ(std::string(line, length), c.message);
        EXPECT_EQ(line[length], '\0');
    }
}
