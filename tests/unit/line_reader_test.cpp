#include "line_reader.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

// A source that hands out a fixed input in reads of a fixed size, to cut lines and CR LF pairs
// at every place.
static std::string source_data;
static size_t source_at, source_step;

static long read_source(char *buf, size_t size)
{
    size_t n = source_data.size() - source_at;
    if (n > source_step)
        n = source_step;
    if (n > size)
        n = size;
    memcpy(buf, source_data.data() + source_at, n);
    source_at += n;
    return (long)n;
}

static std::vector<std::string> read_all(const std::string &input, size_t step, size_t max = 512)
{
    static line_reader r;
    source_data = input;
    source_at = 0;
    source_step = step;
    line_reader_start(&r, read_source);
    std::vector<std::string> lines;
    char line[513];
    size_t n;
    while ((n = read_line(&r, line, max)) > 0)
        lines.emplace_back(line, n);
    return lines;
}

TEST(LineReader, CutsAsATextStreamAndFgetsDo)
{
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> lines;
    };
    const std::string a511(511, 'a'), a512(512, 'a');
    const Case cases[] = {
        {"plain lines", "one\ntwo\n", {"one\n", "two\n"}},
        {"no final line feed", "one\ntwo", {"one\n", "two"}},
        {"CR LF is one line end", "one\r\ntwo\r\n", {"one\n", "two\n"}},
        {"lone CR is kept", "a\rb\n\r", {"a\rb\n", "\r"}},
        {"CR CR LF keeps the first CR", "a\r\r\n", {"a\r\n"}},
        {"511 bytes and CR LF fit", a511 + "\r\nx", {a511 + "\n", "x"}},
        {"512 bytes leave the line feed", a512 + "\r\n", {a512, "\n"}},
        {"NUL is an ordinary byte here", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
        {"empty input", "", {}},
    };
    for (const Case &c : cases)
        for (size_t step : {1, 2, 3, 7, 512, 65536})
            EXPECT_EQ(read_all(c.input, step), c.lines) << c.name << ", reads of " << step;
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
