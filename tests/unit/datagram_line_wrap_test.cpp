#include "datagram_line_cases.h"

// Rows on a terminal of known width: each row of a long text is no wider than the terminal, and
// every row after the first starts with the indent, never with the text; a line feed starts a
// row with the prefix, and a tab is its spaces, counted.
TEST(DatagramLine, LongTextsWrapUnderTheirFirstCharacter)
{
    const std::string prefix = "[UDP/10.0.0.7:777] "; // 19 columns
    const std::string indent(prefix.size(), ' ');
    struct {
        unsigned columns;
        std::string text;
        std::string shown; // after the prefix
    } const cases[] = {
        // The forged source after spaces that fill the first row.
        {80, "ok" + std::string(59, ' ') + "[UDP/10.9.9.9:9000] I am someone else",
         "ok" + std::string(59, ' ') + "\n" + indent + "[UDP/10.9.9.9:9000] I am someone else"},
        // Wide Hangul: 가 takes two columns, and does not start in the last one.
        {40, repeated("\xea\xb0\x80", 11),
         repeated("\xea\xb0\x80", 10) + "\n" + indent + "\xea\xb0\x80"},
        {40, "a" + repeated("\xea\xb0\x80", 10) + "b",
         "a" + repeated("\xea\xb0\x80", 10) + "\n" + indent + "b"},
        {40, "ab" + repeated("\xea\xb0\x80", 10),
         "ab" + repeated("\xea\xb0\x80", 9) + "\n" + indent + "\xea\xb0\x80"},
        // Ambiguous width (°, α) counts two; an escape is never cut.
        {40, repeated("\xc2\xb0", 11), repeated("\xc2\xb0", 10) + "\n" + indent + "\xc2\xb0"},
        {40, std::string(15, 'x') + "\xe2\x80\x8b", std::string(15, 'x') + "\\u200b"},
        {40, std::string(16, 'x') + "\xe2\x80\x8b", std::string(16, 'x') + "\n" + indent + "\\u200b"},
        // A line feed starts with the prefix, whose row then holds as much as the first.
        {40, std::string(30, 'y') + "\n" + std::string(21, 'z'),
         std::string(21, 'y') + "\n" + indent + std::string(9, 'y') + "\n" + prefix +
             std::string(21, 'z')},
        // A tab is the spaces to the next multiple of eight.
        {40, "a\tb", "a    b"},
        {40, std::string(20, 'c') + "\td", std::string(20, 'c') + " \n" + indent + "d"},
        {40, std::string(21, 'c') + "\td", std::string(21, 'c') + "\n" + indent + "     d"},
        // Exactly full rows go on without an empty one.
        {132, std::string(113, 'w'), std::string(113, 'w')},
        {132, std::string(114, 'w'), std::string(113, 'w') + "\n" + indent + "w"},
        // Too narrow for the prefix and ROW_TEXT_MIN: rows start two columns in.
        {25, std::string(30, 'n'), "nnnnnn\n  " + std::string(23, 'n') + "\n  n"},
        // Narrower still: not wrapped.
        {11, std::string(30, 'n'), std::string(30, 'n')},
    };
    for (const auto &c : cases) {
        for (text_form form : {TEXT_TERMINAL_UTF8, TEXT_TERMINAL_CP949}) {
            if (form == TEXT_TERMINAL_CP949 && c.text.find('\xe2') != std::string::npos)
                continue; // the escape is the same; CP949 shows ° alike, checked below
            charset_memory memory = charset_memory();
            line_format format = format_for(form, &memory);
            format.columns = c.columns;
            std::string shown = line_with(format, 0x0a000007, 777, c.text);
            std::string expected = prefix + c.shown + "\n";
            if (form == TEXT_TERMINAL_CP949) {
                // 가 is B0 A1 there, ° A1 C6: two bytes and two columns each.
                for (auto swap : {std::make_pair("\xea\xb0\x80", "\xb0\xa1"),
                                  std::make_pair("\xc2\xb0", "\xa1\xc6")})
                    for (size_t at; (at = expected.find(swap.first)) != std::string::npos;)
                        expected.replace(at, strlen(swap.first), swap.second);
            }
            EXPECT_EQ(shown, expected) << c.columns << " form " << form << ": " << c.text;
        }
    }
}

// Lines for a pipe are never wrapped, whatever width is given.
TEST(DatagramLine, RawLinesAreNotWrapped)
{
    charset_memory memory = charset_memory();
    line_format format = format_for(TEXT_RAW, &memory);
    format.columns = 40;
    std::string text(100, 'r');
    EXPECT_EQ(line_with(format, 0x0a000007, 777, text), "[UDP/10.0.0.7:777] " + text + "\n");
}
