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
    const std::string a511(511, 'a'), a512(512, 'a'), b512(512, 'b');
    const Case cases[] = {
        {"plain lines", "one\ntwo\n", {"one\n", "two\n"}},
        {"no final line feed", "one\ntwo", {"one\n", "two"}},
        {"CR LF is one line end", "one\r\ntwo\r\n", {"one\n", "two\n"}},
        {"lone CR is kept", "a\rb\n\r", {"a\rb\n", "\r"}},
        {"CR CR LF keeps the first CR", "a\r\r\n", {"a\r\n"}},
        {"511 bytes and CR LF fit", a511 + "\r\nx", {a511 + "\n", "x"}},
        {"512 bytes: the line end closes the piece", a512 + "\r\n", {a512}},
        {"1024 bytes, then a line", a512 + b512 + "\nx\n", {a512, b512, "x\n"}},
        {"513 bytes go as 512 and 1", a512 + "z\n", {a512, "z\n"}},
        {"an empty line after a full piece", a512 + "\n\n", {a512, "\n"}},
        {"a full piece at the end of input", a512, {a512}},
        {"NUL is an ordinary byte here", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
        // Where Ctrl+Z ends a text stream, the platform's read_input stops before it.
        {"Ctrl+Z is an ordinary byte here", "a\x1a" "b\n", {"a\x1a" "b\n"}},
        {"empty input", "", {}},
    };
    for (const Case &c : cases)
        for (size_t step : {1, 2, 3, 7, 512, 65536})
            EXPECT_EQ(read_all(c.input, step), c.lines) << c.name << ", reads of " << step;
}

// What a text stream read with fgets gives: CR LF pairs become LF first, then each line is cut
// after its LF or after max bytes, whichever comes first; a line feed right after a piece of max
// bytes is that piece's line end.
static std::vector<std::string> reference_lines(const std::string &input, size_t max)
{
    std::string text;
    for (size_t i = 0; i < input.size(); i++)
        if (!(input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n'))
            text += input[i];
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t lf = text.find('\n', at);
        size_t n = lf == std::string::npos ? text.size() - at : lf - at + 1;
        bool full = n > max;
        if (full)
            n = max;
        lines.push_back(text.substr(at, n));
        at += n;
        if (full && at < text.size() && text[at] == '\n')
            at++;
    }
    return lines;
}

TEST(LineReader, AgreesWithATextStreamOnMixedInput)
{
    // Inputs made of few distinct bytes, so that CR, LF, NUL and long runs meet in every order,
    // some longer than the reader's own buffer so that a CR LF pair straddles two of its reads.
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const char alphabet[] = {'a', 'a', 'a', 'a', '\r', '\n', '\0', 'b'};
    for (int round = 0; round < 60; round++) {
        size_t size = round % 10 == 9 ? 70000 + next() % 200 : next() % 3000;
        std::string input;
        for (size_t i = 0; i < size; i++)
            input += round % 3 == 0 ? 'a' : alphabet[next() % 8];
        if (round % 3 == 0) // long runs without line ends, with a CR LF here and there
            for (size_t i = next() % 700; i + 1 < input.size(); i += 1 + next() % 1400)
                input.replace(i, 2, "\r\n");
        size_t max = round % 4 == 0 ? 1 + next() % 5 : 512;
        size_t step = round % 5 == 0 ? 65536 : 1 + next() % 1000;
        ASSERT_EQ(read_all(input, step, max), reference_lines(input, max))
            << "round " << round << ", " << size << " bytes, reads of " << step << ", max " << max;
    }
    // A CR LF pair exactly across the end of one full read of the reader's buffer.
    std::string edge = std::string(65535, 'a') + "\r\nz";
    for (size_t step : {65535, 65536, 65537})
        EXPECT_EQ(read_all(edge, step), reference_lines(edge, 512));
}

// A source that fails after handing out a fixed input.
static long read_then_fail(char *buf, size_t size)
{
    long n = read_source(buf, size);
    return n > 0 ? n : -1;
}

TEST(LineReader, ReadErrorEndsAsFgetsDoes)
{
    // Whole lines before the error come out; the part of a line cut by the error does not.
    static line_reader r;
    source_data = "one\r\ntwo";
    source_at = 0;
    source_step = 5;
    line_reader_start(&r, read_then_fail);
    char line[513];
    ASSERT_EQ(read_line(&r, line, 512), 4u);
    EXPECT_STREQ(line, "one\n");
    EXPECT_EQ(read_line(&r, line, 512), 0u);
    EXPECT_EQ(read_line(&r, line, 512), 0u);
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
