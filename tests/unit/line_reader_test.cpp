#include "line_reader_source.h"

#include <gtest/gtest.h>

TEST(LineReader, CutsAsATextStreamAndFgetsDo)
{
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> lines;
    };
    const size_t M = MESSAGE_MAX;
    const std::string short_of_full(M - 1, 'a'), full(M, 'a'), full_b(M, 'b');
    const Case cases[] = {
        {"plain lines", "one\ntwo\n", {"one\n", "two\n"}},
        {"no final line feed", "one\ntwo", {"one\n", "two"}},
        {"CR LF is one line end", "one\r\ntwo\r\n", {"one\n", "two\n"}},
        {"lone CR is kept", "a\rb\n\r", {"a\rb\n", "\r"}},
        {"CR CR LF keeps the first CR", "a\r\r\n", {"a\r\n"}},
        {"a byte short of full and CR LF fit", short_of_full + "\r\nx",
         {short_of_full + "\n", "x"}},
        {"full: the line end closes the piece", full + "\r\n", {full}},
        {"two full, then a line", full + full_b + "\nx\n", {full, full_b, "x\n"}},
        {"a byte over goes as full and 1", full + "z\n", {full, "z\n"}},
        {"an empty line after a full piece", full + "\n\n", {full, "\n"}},
        {"a full piece at the end of input", full, {full}},
        {"a character split at the last byte by a line end is no cut: full",
         short_of_full + "\xea\nx\n", {short_of_full + "\xea", "x\n"}},
        {"... by CR LF", short_of_full + "\xea\r\nx\n", {short_of_full + "\xea", "x\n"}},
        {"... by the end of input", short_of_full + "\xea", {short_of_full + "\xea"}},
        {"... nor a CP949 lead byte", "a" + std::string(M - 1, '\xb0') + "\n\nx",
         {"a" + std::string(M - 1, '\xb0'), "\n", "x"}},
        {"NUL is an ordinary byte here", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
        // Where Ctrl+Z ends a text stream, the platform's read_input stops before it.
        {"Ctrl+Z is an ordinary byte here", "a\x1a" "b\n", {"a\x1a" "b\n"}},
        {"empty input", "", {}},
    };
    for (const Case &c : cases)
        for (size_t step : SOURCE_STEPS)
            EXPECT_EQ(read_all(c.input, step), c.lines) << c.name << ", reads of " << step;
}

TEST(LineReader, PiecesEndBetweenCharacters)
{
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> lines;
    };
    const std::string ga = "\xea\xb0\x80", ga949 = "\xb0\xa1"; // U+AC00 in UTF-8 and CP949
    const std::string e_acute = "\xc3\xa9", smile = "\xf0\x9f\x98\x80";
    const std::string bom = "\xef\xbb\xbf";
    const std::string a = "a";
    auto as = [](size_t n) { return std::string(n, 'a'); };
    const size_t M = MESSAGE_MAX, letters = M / 3; // of three bytes in a full piece
    const std::string over(M + 88, '\xff');
    // M bytes of CP949 letters, after an "a" where M is odd.
    const std::string cp949_full = std::string(M % 2, 'a') + repeat(ga949, M / 2);
    // Valid UTF-8 (a three-byte character as the last three bytes), though code page 949 would
    // read its last byte as a lone lead byte: UTF-8 comes first.
    const std::string both = as(M - 3) + "\xeb\xb0\xb0" + "xyz\n";
    const Case cases[] = {
        {"2-byte character across the last byte", as(M - 1) + e_acute + "\n",
         {as(M - 1), e_acute + "\n"}},
        {"3-byte character, 2 bytes in", as(M - 2) + ga + "\n", {as(M - 2), ga + "\n"}},
        {"3-byte character, 1 byte in", as(M - 1) + ga + "\n", {as(M - 1), ga + "\n"}},
        {"4-byte character, 3 bytes in", as(M - 3) + smile + "\n", {as(M - 3), smile + "\n"}},
        {"4-byte character, 2 bytes in", as(M - 2) + smile + "\n", {as(M - 2), smile + "\n"}},
        {"4-byte character, 1 byte in", as(M - 1) + smile + "\n", {as(M - 1), smile + "\n"}},
        {"character ending at the last byte: a full piece", as(M - 3) + ga + "\nx\n",
         {as(M - 3) + ga, "x\n"}},
        {"cut short is not full: its line end stays", as(M - 2) + ga + "\n\nx\n",
         {as(M - 2), ga + "\n", "\n", "x\n"}},
        {"Korean letters over a full piece", repeat(ga, letters + 30) + "\n",
         {repeat(ga, letters), repeat(ga, 30) + "\n"}},
        {"Korean letters over three full pieces", repeat(ga, 3 * letters + 90),
         {repeat(ga, letters), repeat(ga, letters), repeat(ga, letters), repeat(ga, 90)}},
        {"CP949, a lead byte as the last byte", CP949_START + repeat(ga949, CP949_PIECE + 45) + "\n",
         {CP949_START + repeat(ga949, CP949_PIECE), repeat(ga949, 45) + "\n"}},
        {"CP949 filling a piece exactly", cp949_full + "\nx\n", {cp949_full, "x\n"}},
        {"CP949 line end after a cut", CP949_START + repeat(ga949, CP949_PIECE + 1) + "\r\n",
         {CP949_START + repeat(ga949, CP949_PIECE), ga949 + "\n"}},
        {"valid UTF-8 is not cut as CP949", both, {both.substr(0, M), "xyz\n"}},
        {"bytes of neither set are cut at a full piece", over + "\n",
         {over.substr(0, M), over.substr(M) + "\n"}},
        // Forms that look like three-byte characters but are none: then neither set holds.
        {"a surrogate is no UTF-8", as(M - 6) + "\xed\xa0\x80" + a + ga + "\n",
         {as(M - 6) + "\xed\xa0\x80" + a + ga.substr(0, 2), ga.substr(2) + "\n"}},
        {"an overlong form is no UTF-8", as(M - 6) + "\xe0\x80\x80" + a + ga + "\n",
         {as(M - 6) + "\xe0\x80\x80" + a + ga.substr(0, 2), ga.substr(2) + "\n"}},
        {"neither set, though a lead byte ends it", "\xff" + as(M - 3) + ga + "\n",
         {"\xff" + as(M - 3) + ga.substr(0, 2), ga.substr(2) + "\n"}},
        {"byte-order mark at the start is dropped", bom + "hi\n" + bom + "there\n",
         {"hi\n", bom + "there\n"}},
        {"byte-order mark, then a full piece", bom + as(M) + "\nx\n", {as(M), "x\n"}},
        {"byte-order mark alone", bom, {}},
        {"byte-order mark, then an empty line", bom + "\n", {"\n"}},
        {"the start of a byte-order mark is text", "\xef\xbbx\n", {"\xef\xbbx\n"}},
        {"two byte-order marks: the second is text", bom + bom + "\n", {bom + "\n"}},
        {"the first two bytes of a byte-order mark, then the end", "\xef\xbb", {"\xef\xbb"}},
    };
    for (const Case &c : cases)
        for (size_t step : SOURCE_STEPS)
            EXPECT_EQ(read_all(c.input, step), c.lines) << c.name << ", reads of " << step;
}

TEST(LineReader, PieceShorterThanACharacterIsNeverEmpty)
{
    // A buffer too short for a character hands out its bytes as they are.
    const std::string smile = "\xf0\x9f\x98\x80";
    EXPECT_EQ(read_all("a" + smile + "\n", 3, 3),
              (std::vector<std::string>{"a", "\xf0\x9f\x98", "\x80\n"}));
    EXPECT_EQ(read_all("ab" + smile, 65536, 4), (std::vector<std::string>{"ab", smile}));
}

// A text stream (CR LF read as LF) read with fgets, but for a line feed right after a piece of max
// bytes, which ends that piece.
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
        size_t max = round % 4 == 0 ? 1 + next() % 5 : (size_t)MESSAGE_MAX;
        size_t step = round % 5 == 0 ? 65536 : 1 + next() % 1000;
        ASSERT_EQ(read_all(input, step, max), reference_lines(input, max))
            << "round " << round << ", " << size << " bytes, reads of " << step << ", max " << max;
    }
    // A CR LF pair exactly across the end of one full read of the reader's buffer.
    std::string edge = std::string(65535, 'a') + "\r\nz";
    for (size_t step : {65535, 65536, 65537})
        EXPECT_EQ(read_all(edge, step), reference_lines(edge, MESSAGE_MAX));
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
    char line[MESSAGE_MAX + 1];
    ASSERT_EQ(read_line(&r, line, MESSAGE_MAX), 4u);
    EXPECT_STREQ(line, "one\n");
    EXPECT_EQ(read_line(&r, line, MESSAGE_MAX), 0u);
    EXPECT_EQ(read_line(&r, line, MESSAGE_MAX), 0u);

    // A piece cut short before a character comes out; the character, cut by the error, does not.
    source_data = std::string(MESSAGE_MAX - 2, 'a') + "\xea\xb0\x80";
    source_at = 0;
    source_step = 65536;
    line_reader_start(&r, read_then_fail);
    ASSERT_EQ(read_line(&r, line, MESSAGE_MAX), MESSAGE_MAX - 2u);
    EXPECT_EQ(read_line(&r, line, MESSAGE_MAX), 0u);
}
