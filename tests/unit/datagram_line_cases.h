// The datagram line's tests' pieces: the line formatted as the receiver formats it, its line
// ends as "\n", and texts with the lines each terminal shows for them.
#ifndef DATAGRAM_LINE_CASES_H
#define DATAGRAM_LINE_CASES_H

#include "datagram_line.h"

#include <gtest/gtest.h>

#include "charsets.h"
#include "console.h"
#include "system.h"

#include <string.h>

#include <string>
#include <vector>

// The system's converter into the terminal's set, as the receiver has it.
inline charset_converter converter_for(text_form form)
{
    return form == TEXT_RAW ? NULL
           : console_converter_start(form == TEXT_TERMINAL_UTF8 ? CHARSET_UTF8 : CHARSET_CP949);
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

inline std::string line_for(uint32_t address, unsigned port, const char *text, text_form form)
{
    char line[DATAGRAM_LINE_MAX];
    return with_line_feeds(line, format_datagram_line(line, address, port, text, form,
                                                      converter_for(form)));
}

inline const text_form ALL_FORMS[] = {TEXT_RAW, TEXT_TERMINAL_CP949, TEXT_TERMINAL_UTF8};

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

#endif
