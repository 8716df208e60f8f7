// Fuzzes the receiver's way from socket to printed line: a datagram of 0 to 65507 bytes is
// received as the receiver receives it (over a local datagram socket pair), then formatted in each
// text form (an oversized one cut to 512 bytes), a terminal's with the system's converter. Checks
// that an oversized datagram is a failed receive, that raw text is the payload up to its first
// NUL, that a line for a terminal is whole characters of the terminal's set and holds no byte that
// drives it, that text the terminal shows as it is passes unchanged, the prefix, and that no line
// is longer than DATAGRAM_LINE_MAX (the line buffer is exactly that long, and the sanitizer
// watches its end).
//
// Input: the source address (4 bytes) and port (2 bytes), then the payload.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "charsets.h"
#include "check.h"
#include "channel.h"
#include "datagram_line.h"
#include "platform.h"

extern const char PROGRAM_NAME[] = "datagram_line_fuzz";

enum { UDP_PAYLOAD_MAX = 65507 };

static bool is_control(unsigned char byte)
{
    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
}

static bool is_c1_second(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9f;
}

// Walks ASCII text and its escaped form together: every byte is itself, or a control byte in
// caret notation.
static void check_escaped_ascii(const std::string &text, const std::string &shown)
{
    size_t at = 0;
    for (unsigned char byte : text) {
        std::string expect = is_control(byte) ? std::string{'^', (char)(byte ^ 0x40)}
                                              : std::string(1, (char)byte);
        CHECK(shown.compare(at, expect.size(), expect) == 0);
        at += expect.size();
    }
    CHECK(at == shown.size());
}

// Whether text holds a byte that drives a terminal of the set: a C0 control but tab and line
// feed, DEL, and in UTF-8 a C1 control (C2 80 to C2 9F).
static bool drives_terminal(const std::string &text, bool utf8)
{
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char byte = (unsigned char)text[i];
        if (is_control(byte))
            return true;
        if (utf8 && byte == 0xc2 && i + 1 < text.size() && is_c1_second((unsigned char)text[i + 1]))
            return true;
    }
    return false;
}

static void check_for_terminal(const std::string &text, const std::string &shown, bool utf8)
{
    const unsigned char *bytes = (const unsigned char *)shown.data();
    CHECK(utf8 ? utf8_valid(bytes, shown.size()) : cp949_valid(bytes, shown.size()));
    CHECK(!drives_terminal(shown, utf8));
    bool ascii = true;
    for (unsigned char byte : text)
        ascii = ascii && byte < 0x80;
    if (ascii)
        check_escaped_ascii(text, shown);
    // Text valid in both sets is read as UTF-8; text the terminal's own set reads as it is
    // passes unchanged unless something in it drives the terminal.
    const unsigned char *in = (const unsigned char *)text.data();
    bool own = utf8 ? utf8_valid(in, text.size())
                    : cp949_valid(in, text.size()) && !utf8_valid(in, text.size());
    if (own && !drives_terminal(text, utf8))
        CHECK(shown == text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int pair[2] = {-1, -1};
    static char message[MESSAGE_MAX + 1];
    static char line[DATAGRAM_LINE_MAX];

    if (size < 6)
        return 0;
    uint32_t address = (uint32_t)data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3];
    unsigned port = data[4] << 8 | data[5];
    data += 6, size -= 6;
    if (size > UDP_PAYLOAD_MAX)
        size = UDP_PAYLOAD_MAX;

    if (pair[0] < 0) {
        CHECK(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) == 0);
        int room = 4 * UDP_PAYLOAD_MAX;
        CHECK(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room) == 0);
        CHECK(setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room) == 0);
    }
    CHECK(send(pair[0], data, size, 0) == (ssize_t)size);
    struct sockaddr_in peer;
    unsigned long lost;
    int n = receive_datagram(pair[1], message, MESSAGE_MAX, &peer, &lost, false);
    int error = n == SOCKET_ERROR ? last_socket_error() : 0;
    // The datagram is gone from the queue either way.
    CHECK(receive_datagram(pair[1], message + MESSAGE_MAX, 0, &peer, &lost, false) ==
          RECEIVE_NOTHING);
    if (size > MESSAGE_MAX) {
        CHECK(n == SOCKET_ERROR);
        CHECK(error == EMSGSIZE);
        // Nothing of it is printed; its first 512 bytes still make a message to format.
        memcpy(message, data, MESSAGE_MAX);
        n = MESSAGE_MAX;
    } else {
        CHECK(n == (int)size);
        CHECK(memcmp(message, data, size) == 0);
    }
    message[n] = '\0';
    const std::string text(message); // up to the first NUL

    char prefix[32];
    snprintf(prefix, sizeof prefix, "[UDP/%u.%u.%u.%u:%u] ", address >> 24, address >> 16 & 0xff,
             address >> 8 & 0xff, address & 0xff, port);
    for (text_form form : {TEXT_RAW, TEXT_TERMINAL_CP949, TEXT_TERMINAL_UTF8}) {
        charset_converter convert =
            form == TEXT_RAW ? NULL
                             : console_converter_start(form == TEXT_TERMINAL_UTF8 ? CHARSET_UTF8
                                                                                  : CHARSET_CP949);
        size_t length = format_datagram_line(line, address, port, message, form, convert);
        CHECK(length <= DATAGRAM_LINE_MAX);
        std::string shown(line, length);
        CHECK(shown.compare(0, strlen(prefix), prefix) == 0);
        CHECK(shown.back() == '\n');
        shown = shown.substr(strlen(prefix), length - strlen(prefix) - 1);
        if (form == TEXT_RAW)
            CHECK(shown == text);
        else
            check_for_terminal(text, shown, form == TEXT_TERMINAL_UTF8);
    }
    return 0;
}
