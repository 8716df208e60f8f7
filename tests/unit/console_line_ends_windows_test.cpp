// The bytes that the Windows programs hand to a console for what they write: every byte seen, a
// CR added before a bare line feed and never before one that a CR stands before, in the same
// write or at the end of the one before. Run under Wine by tests/windows/test_unit.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_windows.h"

// What the console gets for the writes in order, one after the other.
static std::string console_gets(const std::vector<std::string> &writes)
{
    char last = 0;
    std::string got;
    for (const std::string &text : writes) {
        std::string out(2 * text.size(), '?');
        out.resize(console_line_ends(text.data(), text.size(), &last, &out[0]));
        got += out;
    }
    return got;
}

TEST(ConsoleLineEnds, EveryByteAsTheConsoleGetsIt)
{
    const struct {
        std::vector<std::string> writes;
        std::string expected;
    } cases[] = {
        {{"hello\n"}, "hello\r\n"},
        {{"hello\r\n"}, "hello\r\n"},
        {{"\n"}, "\r\n"},
        {{"\n\n"}, "\r\n\r\n"},
        {{"a\r\nb\nc\r\n"}, "a\r\nb\r\nc\r\n"},
        {{"\r\r\n"}, "\r\r\n"},
        {{"\r"}, "\r"},
        {{"no line end"}, "no line end"},
        {{std::string("a\0\n", 3)}, std::string("a\0\r\n", 4)},
        // A CR LF split over two writes is one line end; a bare line feed at the start of a
        // write still gets its CR.
        {{"hello\r", "\nworld\n"}, "hello\r\nworld\r\n"},
        {{"hello", "\n"}, "hello\r\n"},
        {{"hello\n", "\n"}, "hello\r\n\r\n"},
        {{"hello\r\n", "\r\n"}, "hello\r\n\r\n"},
        {{"\r", "", "\n"}, "\r\n"},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &text : c.writes)
            shown += "[" + text + "]";
        EXPECT_EQ(console_gets(c.writes), c.expected) << shown;
    }
}
