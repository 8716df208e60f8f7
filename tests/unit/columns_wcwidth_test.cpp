// The columns the receiver counts for a character against the C library's wcwidth, which
// terminals such as tmux draw by: never fewer, for any code point it shows as itself.
#include "charsets.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <wchar.h>

TEST(Columns, NeverFewerThanTheCLibraryDraws)
{
    const char *set = NULL;
    for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (set == NULL)
            set = setlocale(LC_CTYPE, name);
    if (set == NULL)
        GTEST_SKIP() << "no UTF-8 locale for wcwidth";
    unsigned checked = 0;
    for (uint32_t code = 0x80; code <= 0x10ffff; code++) {
        if ((code >= 0xd800 && code <= 0xdfff) || code_point_escaped(code))
            continue; // no character, or shown as \uXXXX
        int drawn = wcwidth((wchar_t)code);
        EXPECT_GE((int)code_point_columns(code), drawn) << std::hex << code;
        checked++;
    }
    setlocale(LC_CTYPE, "C");
    EXPECT_GT(checked, 1000000u);
}
