// The datagram line's tests' pieces: the line formatted as the receiver formats it, its line
// ends as "\n", and texts with the lines each terminal shows for them.
#ifndef DATAGRAM_LINE_CASES_H
#define DATAGRAM_LINE_CASES_H

#include "datagram_line.h"

#include <gtest/gtest.h>

#include "charsets.h"
#include "console.h"
#include "system.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// How the receiver makes lines for a terminal of the form, or for a pipe, with the system's
// converters, rows not wrapped, no time, and a memory of its own, which knows no source.
inline line_format format_for(text_form form, charset_memory *memory)
{
    static const console_charset CHARSET[] = {CHARSET_UTF8, CHARSET_UTF8, CHARSET_CP949,
                                              CHARSET_EUC_KR};
    line_format format = {form, NULL, NULL, 0, NULL, memory};
    if (form != TEXT_RAW) {
        format.to_terminal = console_converter_start(CHARSET[form]);
        format.cp949_to_utf8 = console_converter_start(CHARSET_UTF8);
    }
    return format;
}

// A line as written, with the system's line end (CR LF on Windows) as "\n", as the tables here
// write it. No text in them holds a CR LF of its own.
inline std::string with_line_feeds(const char *line, size_t length)
{
    std::string shown(line, length);
    if (strcmp(LINE_END, "\n") != 0)
        for (size_t at = 0; (at = shown.find(LINE_END, at)) != std::string::npos; at++)
            shown.replace(at, sizeof LINE_END - 1, "\n");
    return shown;
}

inline std::string line_with(const line_format &format, uint32_t address, unsigned port,
                             const std::string &text)
{
    static char line[DATAGRAM_LINE_MAX];
    return with_line_feeds(line, format_datagram_line(line, &format, address, port, text.c_str()));
}

inline std::string line_for(uint32_t address, unsigned port, const std::string &text,
                            text_form form)
{
    static charset_memory memory;
    memory = charset_memory();
    return line_with(format_for(form, &memory), address, port, text);
}

inline const text_form ALL_FORMS[] = {TEXT_RAW, TEXT_TERMINAL_CP949, TEXT_TERMINAL_UTF8,
                                      TEXT_TERMINAL_EUC_KR};

// 안녕하세요 in each set, and 똠, a letter of the CP949 extension whose trail byte is ASCII's 'c'.
#define HELLO_UTF8 "\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94"
#define HELLO_CP949 "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4"
#define TTOM_UTF8 "\xeb\x98\xa0"
#define TTOM_CP949 "\x8c\x63"

// A text and its line as each terminal shows it; a pipe gets the text as it came.
struct shown_case {
    const char *text;
    const char *utf8;  // shown on a UTF-8 terminal
    const char *cp949; // shown on a CP949 terminal
};

template <size_t N> void expect_shown(const shown_case (&cases)[N])
{
    const std::string prefix = "[UDP/127.0.0.1:9000] ";
    for (const auto &c : cases) {
        EXPECT_EQ(line_for(0x7f000001, 9000, c.text, TEXT_TERMINAL_UTF8), prefix + c.utf8 + "\n")
            << c.text;
        EXPECT_EQ(line_for(0x7f000001, 9000, c.text, TEXT_TERMINAL_CP949),
                  prefix + c.cp949 + "\n")
            << c.text;
        EXPECT_EQ(line_for(0x7f000001, 9000, c.text, TEXT_RAW), prefix + c.text + "\n") << c.text;
    }
}

// A text of count copies of piece.
inline std::string repeated(const char *piece, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += piece;
    return text;
}

#endif
