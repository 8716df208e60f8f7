// The line reader's tests' source: a fixed input handed out in reads of a fixed size, and the
// lines and messages the reader makes of it.
#ifndef LINE_READER_SOURCE_H
#define LINE_READER_SOURCE_H

#include "channel.h" // MESSAGE_MAX, the longest piece
#include "line_reader.h"

#include <string.h>

#include <string>
#include <vector>

// A source that hands out a fixed input in reads of a fixed size, to cut lines and CR LF pairs
// at every place.
inline std::string source_data;
inline size_t source_at, source_step;

inline long read_source(char *buf, size_t size)
{
    size_t n = source_data.size() - source_at;
    if (n > source_step)
        n = source_step;
    if (n > size)
        n = size;
    memcpy(buf, source_data.data() + source_at, n);
    source_at += n;
    return (long)n;
}

// A reader started afresh on the input; one of them serves every test.
inline line_reader *start_source(const std::string &input, size_t step,
                                 utf16_converter from_utf16)
{
    static line_reader r;
    source_data = input;
    source_at = 0;
    source_step = step;
    line_reader_start(&r, read_source, from_utf16);
    return &r;
}

inline std::vector<std::string> read_all(const std::string &input, size_t step,
                                         size_t max = MESSAGE_MAX,
                                         utf16_converter from_utf16 = NULL)
{
    line_reader *r = start_source(input, step, from_utf16);
    std::vector<std::string> lines;
    char line[MESSAGE_MAX + 1];
    size_t n;
    while ((n = read_line(r, line, max)) > 0)
        lines.emplace_back(line, n);
    return lines;
}

inline std::string repeat(const std::string &text, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; i++)
        out += text;
    return out;
}

// The reads of the source: a byte, a few, a full piece, more than any line.
inline const size_t SOURCE_STEPS[] = {1, 2, 3, 7, MESSAGE_MAX, 65536};

// Korean letters in CP949 (two bytes, lead byte first) that leave a lone lead byte as the last
// byte of a full piece: after an "a" where MESSAGE_MAX is even. The start, and the letters of the
// piece, which is then a byte short.
inline const std::string CP949_START(1 - MESSAGE_MAX % 2, 'a');
inline const size_t CP949_PIECE = (MESSAGE_MAX - 1 - CP949_START.size()) / 2;

// The messages the sender makes of an input, read as it reads them: typed at a terminal, where an
// empty line ends the sender, or not.
inline std::vector<std::string> messages(const std::string &input, size_t step,
                                         bool empty_line_ends = true,
                                         utf16_converter from_utf16 = NULL)
{
    line_reader *r = start_source(input, step, from_utf16);
    std::vector<std::string> out;
    char message[MESSAGE_MAX + 1];
    size_t n;
    while ((n = read_message(r, message, MESSAGE_MAX, empty_line_ends)) > 0)
        out.emplace_back(message, n);
    return out;
}

#endif
