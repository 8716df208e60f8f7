// Fuzzes the sender's line reading against a plain model of how a text stream and fgets cut the
// input, pieces ending between characters, and of the messages made of the lines. Besides: the
// pieces join to the input's text, and a piece of a line of valid text ends between characters.
//
// Input: one flags byte, then the fuzzer's read sizes, then the bytes of standard input.
//   flags & 0x0f  how many read sizes follow (2 bytes each, 1 to 65536); reads take them in turn,
//                 none means every read gets all it asks for
//   flags & 0x10  two more bytes choose a filler of 64512 to 65535 'a's put before the input and
//                 read at once, so that short inputs reach the end of the reader's buffer
//   flags & 0x20  the source ends with a read error instead of the end of input
//   flags & 0x40  the input is typed at a terminal, where an empty line ends the sender; else it
//                 comes from a file or a pipe, which pass empty lines over
//   flags & 0x80  the reader has a converter from UTF-16 (into UTF-8), for input that starts with
//                 a UTF-16 byte-order mark
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "charsets.h"
#include "check.h"
#include "channel.h"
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

static void put_utf8(std::string *out, unsigned long c)
{
    if (c < 0x80) {
        *out += (char)c;
        return;
    }
    size_t length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static const unsigned char lead[] = {0, 0, 0xc0, 0xe0, 0xf0};
    char bytes[4];
    for (size_t k = length - 1; k > 0; k--, c >>= 6)
        bytes[k] = (char)(0x80 | (c & 0x3f));
    bytes[0] = (char)(lead[length] | c);
    out->append(bytes, length);
}

// UTF-16 code units, little-endian, into UTF-8: a lone surrogate, or half a unit, as U+FFFD.
static std::string utf16_as_utf8(const char *units, size_t size)
{
    std::string out;
    auto unit = [&](size_t i) {
        return (unsigned long)((unsigned char)units[i] | (unsigned char)units[i + 1] << 8);
    };
    for (size_t i = 0; i < size; i += 2) {
        if (i + 1 == size) {
            put_utf8(&out, 0xfffd);
            break;
        }
        unsigned long c = unit(i);
        if (c >= 0xd800 && c < 0xdc00 && i + 3 < size && unit(i + 2) >= 0xdc00 &&
            unit(i + 2) < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (unit(i + 2) - 0xdc00);
            i += 2;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        put_utf8(&out, c);
    }
    return out;
}

// The reader's converter: as the model's, with the room the reader promises.
static size_t convert_utf16(const char *units, size_t size, char *out, size_t room)
{
    std::string text = utf16_as_utf8(units, size);
    CHECK(size % 2 == 0);
    CHECK(text.size() <= room);
    memcpy(out, text.data(), text.size());
    return text.size();
}

// The model's text: a byte-order mark at the very start dropped (a UTF-16 one, where the reader
// converts, with the rest converted), then every CR LF made LF.
static std::string model_text(const std::string &raw, bool utf16)
{
    std::string input = raw;
    bool converted = false;
    if (utf16 && raw.size() >= 2 && (raw.compare(0, 2, "\xff\xfe") == 0 ||
                                     raw.compare(0, 2, "\xfe\xff") == 0)) {
        std::string units = raw.substr(2);
        if (raw[0] == '\xfe')
            for (size_t i = 0; i + 1 < units.size(); i += 2)
                std::swap(units[i], units[i + 1]);
        input = utf16_as_utf8(units.data(), units.size());
        converted = true;
    }
    size_t at = !converted && input.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    std::string text;
    text.reserve(input.size());
    for (;;) {
        size_t crlf = input.find("\r\n", at);
        if (crlf == std::string::npos)
            return text.append(input, at, std::string::npos);
        text.append(input, at, crlf - at);
        at = crlf + 1;
    }
}

static const unsigned char *bytes(const std::string &text, size_t at = 0)
{
    return (const unsigned char *)text.data() + at;
}

// Where the model ends a full piece: before the last character if the bytes before it are valid
// UTF-8 and it is cut short (the piece as a whole not valid); failing that, the same for CP949.
static size_t model_cut(const std::string &piece)
{
    size_t size = piece.size();
    if (utf8_valid(bytes(piece), size))
        return size;
    for (size_t k = 1; k <= 3 && k < size; k++)
        if (utf8_valid(bytes(piece), size - k) &&
            utf8_character(bytes(piece, size - k), k) == CHARACTER_CUT_SHORT)
            return size - k;
    if (size > 1 && cp949_valid(bytes(piece), size - 1) &&
        cp949_character(bytes(piece, size - 1), 1) == CHARACTER_CUT_SHORT)
        return size - 1;
    return size;
}

struct piece {
    std::string bytes;
    bool continues; // a later piece of its line
    bool operator==(const piece &other) const
    {
        return bytes == other.bytes && continues == other.continues;
    }
};

// Pieces of at most 512 bytes through a line feed, a full one cut back to whole characters unless
// its line ends right after it; a line feed right after a piece of 512 bytes is that piece's line
// end. swallowed counts those.
static std::vector<piece> model_pieces(const std::string &text, size_t *swallowed)
{
    std::vector<piece> pieces;
    *swallowed = 0;
    bool continues = false;
    for (size_t at = 0; at < text.size();) {
        size_t lf = text.find('\n', at);
        size_t end = lf == std::string::npos ? text.size() : lf + 1;
        // A piece of 512 bytes without a line feed is full, even as the text's last bytes: the
        // reader cannot know that nothing follows.
        bool full = end - at > MESSAGE_MAX || (end - at == MESSAGE_MAX && text[end - 1] != '\n');
        if (full) {
            // It is not cut where a line feed or the end of input comes next; a read error
            // there leaves that untold.
            size_t next = at + MESSAGE_MAX;
            bool line_ends = next == text.size() ? !ends_in_error : text[next] == '\n';
            end = line_ends ? next : at + model_cut(text.substr(at, MESSAGE_MAX));
            full = end - at == MESSAGE_MAX;
        }
        pieces.push_back({text.substr(at, end - at), continues});
        at = end;
        continues = text[at - 1] != '\n';
        if (full && at < text.size() && text[at] == '\n') {
            at++;
            ++*swallowed;
            continues = false;
        }
    }
    return pieces;
}

// The model of the messages: a piece's text up to its first NUL, less one final line feed; a
// later piece of a line with no text is passed over, and so is every empty one from a file or a
// pipe; typed at a terminal, the first other empty one ends the sender.
static std::vector<std::string> model_messages(const std::vector<piece> &pieces,
                                               bool empty_line_ends)
{
    std::vector<std::string> messages;
    for (const piece &p : pieces) {
        std::string text = p.bytes.substr(0, p.bytes.find('\0'));
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text.empty() && (p.continues || !empty_line_ends))
            continue;
        if (text.empty())
            break;
        messages.push_back(text);
    }
    return messages;
}

// The line of text that holds the byte at `at`, with its line feed.
static std::string line_around(const std::string &text, size_t at)
{
    size_t start = at == 0 ? 0 : text.rfind('\n', at - 1);
    start = start == std::string::npos || at == 0 ? 0 : start + 1;
    size_t lf = text.find('\n', at);
    return text.substr(start, lf == std::string::npos ? std::string::npos : lf + 1 - start);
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
    bool typed = (flags & 0x40) != 0;
    utf16_converter from_utf16 = flags & 0x80 ? convert_utf16 : NULL;
    source.assign(filler, 'a');
    source.append((const char *)data, size);
    source_at = next_size = 0;

    std::vector<piece> pieces;
    line_reader_start(&reader, read_source, from_utf16);
    for (;;) {
        size_t n = read_line(&reader, line, MESSAGE_MAX);
        if (n == 0)
            break;
        CHECK(n <= MESSAGE_MAX);
        CHECK(line[n] == '\0');
        // A piece that stops short of a line feed is a full buffer, one cut back to whole
        // characters (by 3 bytes at most), or the input's last bytes.
        if (!pieces.empty() && pieces.back().bytes.back() != '\n')
            CHECK(pieces.back().bytes.size() + 3 >= MESSAGE_MAX);
        pieces.push_back({std::string(line, n), reader.continues});
    }
    // The end stays the end.
    CHECK(read_line(&reader, line, MESSAGE_MAX) == 0);
    CHECK(read_line(&reader, line, MESSAGE_MAX) == 0);

    // The messages, as the sender reads them, from the same input again.
    std::vector<std::string> messages;
    source_at = next_size = 0;
    line_reader_start(&reader, read_source, from_utf16);
    for (size_t n; (n = read_message(&reader, line, MESSAGE_MAX, typed)) > 0;) {
        CHECK(n == strlen(line));
        messages.emplace_back(line, n);
    }

    size_t swallowed;
    std::string text = model_text(source, from_utf16 != NULL);
    std::vector<piece> expected = model_pieces(text, &swallowed);
    // A piece still open when the read fails is not handed out. So is a full piece that ends in
    // the input's last byte, a CR: the failed read would have shown whether an LF makes it a line
    // end. (A full piece that the input's last byte, a line feed, closes is whole.)
    if (ends_in_error && !expected.empty() && expected.back().bytes.back() != '\n' &&
        text.back() != '\n' &&
        (expected.back().bytes.size() < MESSAGE_MAX || expected.back().bytes.back() == '\r'))
        expected.pop_back();
    if (ends_in_error && from_utf16 != NULL && pieces.size() < expected.size()) {
        // A read that fails within UTF-16 input also loses what the reader holds unconverted,
        // which may reach back past the open piece: what is handed out is still the model's
        // pieces, in order and whole, but they may stop earlier.
        expected.resize(pieces.size());
    }
    CHECK(pieces == expected);
    CHECK(messages == model_messages(expected, typed));

    if (!ends_in_error) {
        // Put back together, the pieces are the text, less the line feeds that closed full
        // pieces: each of those stood right after a full piece.
        std::string joined;
        size_t put_back = 0;
        // A piece of a line of valid text is whole characters: every piece of a UTF-8 line;
        // those of a CP949 line up to one that reads as UTF-8, after which the two sets may see
        // the characters start at other bytes.
        enum { NONE, UTF8, CP949 } line_set = NONE;
        for (const piece &p : pieces) {
            if (!p.continues) {
                std::string whole = line_around(text, joined.size());
                line_set = utf8_valid(bytes(whole), whole.size())    ? UTF8
                           : cp949_valid(bytes(whole), whole.size()) ? CP949
                                                                     : NONE;
            }
            bool utf8 = utf8_valid(bytes(p.bytes), p.bytes.size());
            if (line_set == UTF8)
                CHECK(utf8);
            else if (line_set == CP949 && utf8)
                line_set = NONE;
            else if (line_set == CP949)
                CHECK(cp949_valid(bytes(p.bytes), p.bytes.size()));
            joined += p.bytes;
            if (p.bytes.size() == MESSAGE_MAX && p.bytes.back() != '\n' &&
                joined.size() < text.size() && text[joined.size()] == '\n') {
                joined += '\n';
                put_back++;
            }
        }
        CHECK(joined == text);
        CHECK(put_back == swallowed);
    }
    return 0;
}
