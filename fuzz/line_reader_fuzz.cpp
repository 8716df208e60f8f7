// Fuzzes the sender's line reading: the reader against a plain model of how a text stream and
// fgets cut the input, and the messages the sender makes of the lines.
//
// Input: one flags byte, then the fuzzer's read sizes, then the bytes of standard input.
//   flags & 0x0f  how many read sizes follow (2 bytes each, 1 to 65536); reads take them in turn,
//                 none means every read gets all it asks for
//   flags & 0x10  two more bytes choose a filler of 64512 to 65535 'a's put before the input and
//                 read at once, so that short inputs reach the end of the reader's buffer
//   flags & 0x20  the source ends with a read error instead of the end of input
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "common.h"
#include "line_reader.h"

static std::string source;
static size_t source_at, next_size, filler;
static std::vector<size_t> sizes;
static bool ends_in_error;

static long read_source(char *buf, size_t size)
{
    size_t left = source.size() - source_at;
    if (left == 0)
        return ends_in_error ? -1 : 0;
    size_t n = left < size ? left : size;
    if (!sizes.empty() && source_at >= filler) {
        size_t step = sizes[next_size++ % sizes.size()];
        if (n > step)
            n = step;
    }
    memcpy(buf, source.data() + source_at, n);
    source_at += n;
    return (long)n;
}

// The model: every CR LF becomes LF, then pieces of at most 512 bytes through a line feed; a line
// feed right after a piece of 512 bytes is that piece's line end. swallowed counts those.
static std::string crlf_as_lf(const std::string &input)
{
    std::string text;
    text.reserve(input.size());
    for (size_t at = 0;;) {
        size_t crlf = input.find("\r\n", at);
        if (crlf == std::string::npos)
            return text.append(input, at, std::string::npos);
        text.append(input, at, crlf - at);
        at = crlf + 1;
    }
}

static std::vector<std::string> model_lines(const std::string &input, size_t *swallowed)
{
    std::string text = crlf_as_lf(input);
    std::vector<std::string> lines;
    *swallowed = 0;
    for (size_t at = 0; at < text.size();) {
        size_t lf = text.find('\n', at);
        size_t end = lf == std::string::npos ? text.size() : lf + 1;
        bool full = end - at > MESSAGE_MAX;
        if (full)
            end = at + MESSAGE_MAX;
        lines.push_back(text.substr(at, end - at));
        at = end;
        if (full && at < text.size() && text[at] == '\n') {
            at++;
            ++*swallowed;
        }
    }
    return lines;
}

// The model of the messages: a line's text up to its first NUL, less one final line feed; the
// first empty one ends the sender.
static std::vector<std::string> model_messages(const std::vector<std::string> &lines)
{
    std::vector<std::string> messages;
    for (const std::string &line : lines) {
        std::string text = line.substr(0, line.find('\0'));
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text.empty())
            break;
        messages.push_back(text);
    }
    return messages;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static line_reader reader;
    static char line[MESSAGE_MAX + 1];

    if (size < 1)
        return 0;
    unsigned flags = data[0];
    data++, size--;
    filler = 0;
    if (flags & 0x10) {
        if (size < 2)
            return 0;
        filler = 65536 - 1024 + ((data[0] | data[1] << 8) % 1024);
        data += 2, size -= 2;
    }
    sizes.clear();
    for (unsigned i = 0; i < (flags & 0x0f); i++) {
        if (size < 2)
            return 0;
        sizes.push_back((size_t)(data[0] | data[1] << 8) + 1);
        data += 2, size -= 2;
    }
    ends_in_error = (flags & 0x20) != 0;
    source.assign(filler, 'a');
    source.append((const char *)data, size);
    source_at = next_size = 0;

    std::vector<std::string> lines, messages;
    bool ended = false;
    line_reader_start(&reader, read_source);
    for (;;) {
        size_t n = read_line(&reader, line, MESSAGE_MAX);
        if (n == 0)
            break;
        CHECK(n <= MESSAGE_MAX);
        CHECK(line[n] == '\0');
        std::string got(line, n);
        // A line that stops short of a line feed is a full buffer, or the input's last bytes.
        if (!lines.empty() && lines.back().back() != '\n')
            CHECK(lines.back().size() == MESSAGE_MAX);
        lines.push_back(got);
        if (!ended) {
            size_t length = line_message(line);
            CHECK(length == strlen(line));
            if (length == 0)
                ended = true;
            else
                messages.emplace_back(line, length);
        }
    }
    // The end stays the end.
    CHECK(read_line(&reader, line, MESSAGE_MAX) == 0);
    CHECK(read_line(&reader, line, MESSAGE_MAX) == 0);

    size_t swallowed;
    std::vector<std::string> expected = model_lines(source, &swallowed);
    // A line still open when the read fails is not handed out. So is a full piece that ends in
    // the input's last byte, a CR: the failed read would have told whether an LF makes it a line end.
    // (A full piece that the input's last byte, a line feed, closes is whole.)
    std::string text = crlf_as_lf(source);
    if (ends_in_error && !expected.empty() && expected.back().back() != '\n' &&
        text.back() != '\n' &&
        (expected.back().size() < MESSAGE_MAX || expected.back().back() == '\r'))
        expected.pop_back();
    CHECK(lines == expected);
    CHECK(messages == model_messages(expected));

    if (!ends_in_error) {
        // Put back together, the lines are the input with every CR LF turned into LF, less the
        // line feeds that closed full pieces: each of those stood right after a full piece.
        std::string joined;
        size_t put_back = 0;
        for (const std::string &l : lines) {
            joined += l;
            if (l.size() == MESSAGE_MAX && l.back() != '\n' && joined.size() < text.size() &&
                text[joined.size()] == '\n') {
                joined += '\n';
                put_back++;
            }
        }
        CHECK(joined == text);
        CHECK(put_back == swallowed);
    }
    return 0;
}
