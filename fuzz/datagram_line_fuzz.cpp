// Fuzzes the receiver from socket to printed line: a datagram of up to 65507 bytes, received over
// a local socket pair, formatted in each text form. An oversized one is a failed receive; raw text
// is the payload up to its first NUL; a terminal's line is checked by check_for_terminal. The
// line buffer is exactly DATAGRAM_LINE_MAX long, so the sanitizer watches its end.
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
#include "console.h"
#include "sockets.h"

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

// Characters a terminal shows as \uXXXX: the table made from the Unicode Character Database.
static bool shown_escaped(unsigned long code)
{
    return code_point_escaped((uint32_t)code);
}

// c is a valid UTF-8 character of length bytes.
static unsigned long code_point(const unsigned char *c, int length)
{
    static const unsigned char LEAD_BITS[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    unsigned long code = c[0] & LEAD_BITS[length];
    for (int i = 1; i < length; i++)
        code = code << 6 | (c[i] & 0x3f);
    return code;
}

// The form the terminal shows a character of its own set in: a control byte in caret notation,
// a line feed followed by the prefix, a character shown escaped as \uXXXX, any other as itself.
static std::string own_character_shown(const unsigned char *c, int length, bool utf8,
                                       const std::string &prefix)
{
    if (length == 1 && is_control(c[0]))
        return std::string{'^', (char)(c[0] ^ 0x40)};
    if (length == 1 && c[0] == '\n')
        return "\n" + prefix;
    unsigned long code = utf8 ? code_point(c, length)
                         : length == 2 ? cp949_escaped_code(c[0], c[1])
                                       : 0;
    if ((utf8 && shown_escaped(code)) || (!utf8 && code != 0)) {
        char escaped[12];
        snprintf(escaped, sizeof escaped, code > 0xffff ? "\\U%08lx" : "\\u%04lx", code);
        return escaped;
    }
    return std::string((const char *)c, (size_t)length);
}

// From a source not known, text valid in one set is read in that one, valid in both as UTF-8.
// -1 when it is valid in neither.
static int reads_as_utf8(const std::string &text)
{
    const unsigned char *in = (const unsigned char *)text.data();
    bool utf8 = utf8_valid(in, text.size());
    if (!utf8 && !cp949_valid(in, text.size()))
        return -1;
    return utf8;
}

// Whole characters of the terminal's set, none that drives it or should be escaped left as it is;
// every screen line starts with the true prefix, so that none seems to come from another source;
// text read in the terminal's own set shows character by character, so no byte is lost.
static void check_for_terminal(const std::string &text, const std::string &line,
                               const std::string &prefix, bool utf8, charset_converter to_utf8)
{
    const unsigned char *bytes = (const unsigned char *)line.data();
    CHECK(utf8 ? utf8_valid(bytes, line.size()) : cp949_valid(bytes, line.size()));
    CHECK(!drives_terminal(line, utf8));
    size_t line_feeds = 0;
    for (size_t at = 0; at < line.size();) {
        CHECK(line.compare(at, prefix.size(), prefix) == 0);
        size_t end = line.find('\n', at);
        CHECK(end != std::string::npos);
        at = end + 1;
        line_feeds++;
    }
    size_t text_line_feeds = 0;
    for (char c : text)
        text_line_feeds += c == '\n';
    CHECK(line_feeds == text_line_feeds + 1);
    // In code points: on a CP949 terminal, as the system's converter reads each pair.
    for (size_t at = 0; at < line.size();) {
        int length = utf8 ? utf8_character(bytes + at, line.size() - at)
                          : cp949_character(bytes + at, line.size() - at);
        CHECK(length > 0);
        if (utf8) {
            CHECK(!shown_escaped(code_point(bytes + at, length)));
        } else if (length == 2) {
            unsigned char converted[8];
            size_t done = to_utf8((const char *)bytes + at, 2, (char *)converted, sizeof converted);
            if (done > 0)
                CHECK(!shown_escaped(code_point(converted, utf8_character(converted, done))));
        }
        at += (size_t)length;
    }
    const unsigned char *in = (const unsigned char *)text.data();
    bool ascii = true;
    for (unsigned char byte : text)
        ascii = ascii && byte < 0x80;
    if (ascii || reads_as_utf8(text) == (utf8 ? 1 : 0)) {
        std::string expect = prefix;
        for (size_t at = 0; at < text.size();) {
            int length = utf8 ? utf8_character(in + at, text.size() - at)
                              : cp949_character(in + at, text.size() - at);
            expect += own_character_shown(in + at, length, utf8, prefix);
            at += (size_t)length;
        }
        CHECK(line == expect + "\n");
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
    datagram_arrival arrival;
    receiving_sockets receiving = {&pair[1], 1};
    int n = receive_datagram(&receiving, message, MESSAGE_MAX, &peer, &arrival, &lost, false);
    int error = n == SOCKET_ERROR ? last_socket_error() : 0;
    // The datagram is gone from the queue either way.
    CHECK(receive_datagram(&receiving, message + MESSAGE_MAX, 0, &peer, &arrival, &lost, false) ==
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

    char prefix_text[32];
    snprintf(prefix_text, sizeof prefix_text, "[UDP/%u.%u.%u.%u:%u] ", address >> 24,
             address >> 16 & 0xff, address >> 8 & 0xff, address & 0xff, port);
    const std::string prefix = prefix_text;
    charset_converter to_utf8 = console_converter_start(CHARSET_UTF8);
    for (text_form form : {TEXT_RAW, TEXT_TERMINAL_CP949, TEXT_TERMINAL_UTF8}) {
        charset_memory memory = charset_memory();
        line_format format = {form, NULL, NULL, 0, NULL, &memory};
        if (form != TEXT_RAW)
            format.to_terminal =
                console_converter_start(form == TEXT_TERMINAL_UTF8 ? CHARSET_UTF8 : CHARSET_CP949);
        size_t length = format_datagram_line(line, &format, address, port, message);
        CHECK(length <= DATAGRAM_LINE_MAX);
        std::string shown(line, length);
        CHECK(shown.back() == '\n');
        if (form == TEXT_RAW)
            CHECK(shown == prefix + text + "\n");
        else
            check_for_terminal(text, shown, prefix, form == TEXT_TERMINAL_UTF8, to_utf8);
    }
    // Wrapped rows on a narrow terminal, with the time: no row starts with the text, and an
    // EUC-KR terminal gets no byte that it reads as a C1 control.
    const std::string time = "2026-12-31 23:59:59.999 ";
    for (text_form form : {TEXT_TERMINAL_UTF8, TEXT_TERMINAL_EUC_KR}) {
        charset_memory memory = charset_memory();
        line_format format = {form,     console_converter_start(form == TEXT_TERMINAL_UTF8
                                                                    ? CHARSET_UTF8
                                                                    : CHARSET_EUC_KR),
                              to_utf8,  12 + port % 140,
                              time.c_str(), &memory};
        size_t length = format_datagram_line(line, &format, address, port, message);
        CHECK(length <= DATAGRAM_LINE_MAX);
        std::string shown(line, length);
        size_t indent = time.size() + prefix.size();
        if (indent + ROW_TEXT_MIN > format.columns)
            indent = 2;
        for (size_t at = 0; at < shown.size();) {
            CHECK(shown.compare(at, time.size() + prefix.size(), time + prefix) == 0 ||
                  shown.compare(at, indent, std::string(indent, ' ')) == 0);
            at = shown.find('\n', at) + 1;
        }
        if (form == TEXT_TERMINAL_EUC_KR)
            for (unsigned char byte : shown)
                CHECK(byte < 0x80 || byte > 0xa0);
    }
    return 0;
}
