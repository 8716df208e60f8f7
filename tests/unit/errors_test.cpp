#include <errno.h>
#include <gtest/gtest.h>

#include "common.h"

const char PROGRAM_NAME[] = "unit_tests";

TEST(SocketErrorText, SystemTextWithoutLineBreak)
{
    char text[256];
    socket_error_text(ENETUNREACH, text, sizeof text);
    EXPECT_STREQ(text, "Network is unreachable");
}

TEST(SocketErrorText, UnknownCodeIsNamed)
{
    char text[256];
    socket_error_text(123456, text, sizeof text);
    EXPECT_NE(strstr(text, "123456"), nullptr) << text;
}
