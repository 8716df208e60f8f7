// The Windows platform layer's error texts, as the system gives them: run under Wine by
// tests/windows/test_unit.py.
#include <gtest/gtest.h>
#include <string.h>
#include <winsock2.h>

#include <string>

#include "console.h"
#include "sockets.h"

const char PROGRAM_NAME[] = "unit_tests";

static std::string error_text(int code, size_t size = 256)
{
    std::string text(size, 'x');
    system_error_text(code, &text[0], size);
    return text.c_str();
}

TEST(SystemErrorText, SystemTextWithoutLineBreak)
{
    std::string text = error_text(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST(SystemErrorText, TextWithAnInsertIsTakenAsItStands)
{
    // ERROR_BAD_EXE_FORMAT's text has an insert, %1, for which there is no argument: asked to
    // fill it in, the system gives no text at all.
    std::string text = error_text(ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(text.find("%1"), std::string::npos) << text;
}

TEST(SystemErrorText, UnknownCodeIsNamed)
{
    EXPECT_EQ(error_text(0x1234567), "Unknown error 19088743");
}

TEST(SystemErrorText, ShortBufferGetsACutText)
{
    std::string whole = error_text(ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(error_text(ERROR_BAD_EXE_FORMAT, 8), whole.substr(0, 7));
}
