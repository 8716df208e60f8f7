#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "errors.h"
#include "output.h"
#include "console.h"
#include "sockets.h"

const char PROGRAM_NAME[] = "unit_tests";

TEST(SystemErrorText, SystemTextWithoutLineBreak)
{
    char text[256];
    system_error_text(ENETUNREACH, text, sizeof text);
    EXPECT_STREQ(text, "Network is unreachable");
}

TEST(SystemErrorText, UnknownCodeIsNamed)
{
    char text[256];
    system_error_text(123456, text, sizeof text);
    EXPECT_NE(strstr(text, "123456"), nullptr) << text;
}

TEST(SystemErrorText, ShortBufferGetsACutText)
{
    char text[8];
    // With no zero byte there beforehand, the terminator must come from the call: 8 bytes hold the
    // 7 letters of "Network" and the NUL.
    memset(text, 'x', sizeof text);
    system_error_text(ENETUNREACH, text, sizeof text);
    EXPECT_STREQ(text, "Network");
}

// What print writes on standard output, caught in a temporary file.
static std::string printed(const std::function<void()> &print)
{
    // Bytes buffered earlier belong to the real output; flushed later, they would land in the
    // file.
    fflush(stdout);
    FILE *file = tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    print();
    // Must come before the descriptor is put back, or output still held would miss the file.
    output_flush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string got(4096, '\0');
    rewind(file);
    got.resize(fread(&got[0], 1, got.size(), file));
    fclose(file);
    return got;
}

static std::string printed_line(const char *label, int code)
{
    return printed([=] { print_socket_error(label, code); });
}

TEST(PrintSocketError, OneLineWithExactlyOneLineBreak)
{
    struct Case {
        const char *label;
        int code;
        const char *line;
    };
    const Case cases[] = {
        {"sendto()", ENETUNREACH, "[sendto()] Network is unreachable\n"},
        {"recvfrom()", EMSGSIZE, "[recvfrom()] Message too long\n"},
        {"sendto()", 123456, "[sendto()] Unknown error 123456\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printed_line(c.label, c.code), c.line) << c.label << " " << c.code;
}

static std::string printed_loss(unsigned long count)
{
    return printed([=] { print_datagrams_lost("recvfrom()", count); });
}

TEST(PrintDatagramsLost, OneLineWithTheCount)
{
    EXPECT_EQ(printed_loss(1), "[recvfrom()] 1 datagram dropped by the system\n");
    EXPECT_EQ(printed_loss(2), "[recvfrom()] 2 datagrams dropped by the system\n");
    EXPECT_EQ(printed_loss(4294967295UL),
              "[recvfrom()] 4294967295 datagrams dropped by the system\n");
}
