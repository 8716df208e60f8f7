// Fuzzes the receiver's road from socket to printed line: a datagram of 0 to 65507 bytes is
// received as the receiver receives it (over a local datagram socket pair), then formatted in each
// text form (an oversized one cut to 512 bytes). Checks that an oversized datagram is a failed
// receive, that raw text is the payload up to its first NUL, that escaped text holds no byte that
// drives a terminal, and the prefix.
//
// Input: the source address (4 bytes) and port (2 bytes), then the payload.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "check.h"
#include "common.h"
#include "datagram_line.h"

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

// Walks text and its escaped form together: every byte is itself, or a control byte in caret
// notation, or (in UTF-8) a C1 control as \u00XX.
static void check_escaped(const std::string &text, const std::string &shown, bool utf8)
{
    static const char HEX[] = "0123456789abcdef";
    size_t at = 0;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char byte = (unsigned char)text[i];
        std::string expect;
        if (is_control(byte)) {
            expect = {'^', (char)(byte ^ 0x40)};
        } else if (utf8 && byte == 0xc2 && i + 1 < text.size() &&
                   is_c1_second((unsigned char)text[i + 1])) {
            unsigned char second = (unsigned char)text[++i];
            expect = std::string("\\u00") + HEX[second >> 4] + HEX[second & 0xf];
        } else {
            expect = std::string(1, (char)byte);
        }
        CHECK(shown.compare(at, expect.size(), expect) == 0);
        at += expect.size();
    }
    CHECK(at == shown.size());
    for (size_t i = 0; i < shown.size(); i++) {
        unsigned char byte = (unsigned char)shown[i];
        CHECK(!is_control(byte));
        if (utf8 && byte == 0xc2 && i + 1 < shown.size())
            CHECK(!is_c1_second((unsigned char)shown[i + 1]));
    }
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
    for (text_form form : {TEXT_RAW, TEXT_ESCAPED_CP949, TEXT_ESCAPED_UTF8}) {
        size_t length = format_datagram_line(line, address, port, message, form);
        CHECK(length <= DATAGRAM_LINE_MAX);
        std::string shown(line, length);
        CHECK(shown.compare(0, strlen(prefix), prefix) == 0);
        CHECK(shown.back() == '\n');
        shown = shown.substr(strlen(prefix), length - strlen(prefix) - 1);
        if (form == TEXT_RAW)
            CHECK(shown == text);
        else
            check_escaped(text, shown, form == TEXT_ESCAPED_UTF8);
    }
    return 0;
}
