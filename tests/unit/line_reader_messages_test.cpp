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
    const std::string a512(512, 'a'), b512(512, 'b');
    const std::string nul(1, '\0');
    const messages_case cases[] = {
        {"NUL inside a line", "ab" + nul + "cd\nnext\n", {"ab", "next"}},
        {"NUL first: the sender ends", nul + "ab\nnext\n", {}},
        {"NUL first in a later piece: passed over", a512 + nul + "abc\nnext\n", {a512, "next"}},
        {"NUL first in a third piece", a512 + b512 + nul + "x\n" + "next\n", {a512, b512, "next"}},
        {"a later piece after the passed one goes", a512 + nul + b512 + "cd\n", {a512, "bcd"}},
        {"NUL first on the line after a full piece ends", a512 + "\n" + nul + "x\nnext\n", {a512}},
        {"NUL first after a full piece and CR LF ends", a512 + "\r\n" + nul + "x\nnext\n", {a512}},
        {"NUL as byte 512", std::string(511, 'a') + nul + "xyz\n", {std::string(511, 'a'), "xyz"}},
        {"an empty line ends", "a\n\nnext\n", {"a"}},
    };
    expect_messages(cases, true);
}

TEST(LineReader, FromAFileOrAPipeEmptyLinesArePassedOver)
{
    const std::string a512(512, 'a');
    const std::string nul(1, '\0');
    const messages_case cases[] = {
        {"an empty line", "one\n\nthree\n", {"one", "three"}},
        {"empty lines first and last", "\n\none\n\n", {"one"}},
        {"only empty lines", "\n\r\n\n", {}},
        {"CR LF alone", "one\r\n\r\ntwo\r\n", {"one", "two"}},
        {"NUL first", nul + "ab\nnext\n", {"next"}},
        {"an empty line after a full piece", a512 + "\n\nnext\n", {a512, "next"}},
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
        char line[513];
        memcpy(line, c.line.data(), c.line.size());
        line[c.line.size()] = '\0';
        size_t length = line_message(line);
        EXPECT_EQ(std::string(line, length), c.message);
        EXPECT_EQ(line[length], '\0');
    }
}
