// system_error_text where the C library has no text for a code. glibc has one for every code
// ("Unknown error N"), so a strerror_r that has none, as in some C libraries, stands in here; a
// program of its own, so that no other test sees the stand-in.
#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include "console.h"
#include "sockets.h"

const char PROGRAM_NAME[] = "error_text_fallback_test";

#if defined(__GLIBC__) && defined(_GNU_SOURCE)
// glibc's form of strerror_r returns the text, which need not be in buf; an empty one is no text.
// The program's own call binds to this definition when it is linked.
extern "C" char *strerror_r(int, char *buf, size_t size) noexcept
{
    if (size > 0)
        buf[0] = '\0';
    return buf;
}

TEST(SystemErrorTextWithoutSystemText, TheTextNamesTheCode)
{
    struct Case {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {4000, "Unknown error 4000"},
        {ENETUNREACH, "Unknown error 101"},
        {INT_MIN, "Unknown error -2147483648"},
    };
    for (const Case &c : cases) {
        char text[256];
        memset(text, 'x', sizeof text);
        system_error_text(c.code, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.code;
    }
}

TEST(SystemErrorTextWithoutSystemText, ShortBufferGetsACutText)
{
    char text[8];
    memset(text, 'x', sizeof text);
    system_error_text(4000, text, sizeof text);
    EXPECT_STREQ(text, "Unknown");
}
#else
TEST(SystemErrorTextWithoutSystemText, NotHere)
{
    GTEST_SKIP() << "the stand-in strerror_r is glibc's form";
}
#endif
