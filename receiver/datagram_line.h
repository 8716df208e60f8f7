// The line that shows one received datagram: "[UDP/address:port] text" and the system's line end
// (LINE_END), after the time it came where that is asked for.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "channel.h"  // MESSAGE_MAX
#include "charsets.h" // the memory of each source's set
#include "console.h"  // the converters
#include "system.h"   // LINE_END

// How the text is shown. Raw for a pipe or a file: the bytes as they came. The terminal's form
// (for a terminal, or wherever the user asks for it) is made so that no datagram can drive the
// screen or pass for another source:
//   - each line feed of the text is followed by the line's own prefix (the time, where it is
//     shown, and "[UDP/address:port] "), so that every line shown starts with the datagram's
//     true source (and is written as the system's line end, as the line's own last one is);
//   - on a terminal of known width, a line longer than a row goes on in the next row, after as
//     many spaces as the prefix is wide, so that no row starts with the datagram's text; a
//     character whose width terminals disagree on is counted as two columns, a tab as the spaces
//     to the next multiple of eight;
//   - the text is read in UTF-8 or code page 949 as text_charset_of decides, and shown in the
//     terminal's set: UTF-8, code page 949, or EUC-KR (code page 949 without its extension);
//   - a control byte shows in caret notation (ESC as ^[, DEL as ^?); tab and line feed stay;
//   - every control, format character, line or paragraph separator and default-ignorable code
//     point past ASCII (code_point_escaped) shows as \u0080, \u202e, ...;
//   - a character that the terminal's set lacks shows as \uXXXX, or \UXXXXXXXX past U+FFFF; a
//     CP949 pair that the system's converter does not know as its two bytes, \xHH\xHH;
//   - a byte that is part of no character of either set shows as \xHH.
// Hex digits are lowercase.
enum text_form { TEXT_RAW, TEXT_TERMINAL_UTF8, TEXT_TERMINAL_CP949, TEXT_TERMINAL_EUC_KR };

// The time a datagram came, as -t shows it before the source: "YYYY-MM-DD HH:MM:SS.mmm ".
enum { ARRIVAL_TIME_LENGTH = 24 };

// Below this many columns for the text in a row (the widest escape), rows are not wrapped.
enum { ROW_TEXT_MIN = 10 };

// The longest line: the prefix (with the time, and "[UDP/255.255.255.255:65535] "), a full
// message shown, the line end. A line feed of the text becomes the line end and the prefix. Any
// other byte shows as at most eight bytes (a tab as up to eight spaces; a byte of no character as
// \xHH, a two-byte character at most as \xHH\xHH, a longer one at most as four bytes per byte;
// a converted one is given room for four per byte), and each row it wraps into starts with at
// least one of its bytes after a line end and an indent no wider than the prefix.
enum {
    DATAGRAM_PREFIX_MAX = ARRIVAL_TIME_LENGTH + 28,
    DATAGRAM_LINE_MAX =
        DATAGRAM_PREFIX_MAX + MESSAGE_MAX * (sizeof LINE_END - 1 + DATAGRAM_PREFIX_MAX + 8) +
        sizeof LINE_END - 1,
};

// How lines are made; what stays the same from one line to the next.
struct line_format {
    text_form form;
    // Into the terminal's set from the other (console_converter_start); NULL shows every
    // character of the other set escaped, as if the terminal's set lacked it.
    charset_converter to_terminal;
    // On an EUC-KR terminal: code page 949 into UTF-8, for the code points of the extension's
    // letters, which EUC-KR lacks.
    charset_converter cp949_to_utf8;
    unsigned columns;      // the terminal's width; 0 where rows are not wrapped
    const char *arrival;   // ARRIVAL_TIME_LENGTH characters put first, or NULL
    charset_memory *charsets; // the set each source writes in (the terminal's form only)
};

// Writes the line for a datagram from address and port (both in host byte order) whose text is
// the NUL-terminated text (at most MESSAGE_MAX bytes) into line, and returns its length. Writes
// no NUL.
size_t format_datagram_line(char *line, const line_format *format, uint32_t address,
                            unsigned port, const char *text);

// The local time given as -t shows it, ARRIVAL_TIME_LENGTH characters, no NUL.
void format_arrival_time(char *out, int year, int month, int day, int hour, int minute,
                         int second, int millisecond);
