// The line that shows one received datagram: "[UDP/address:port] text" and the system's line end
// (LINE_END).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "channel.h"  // MESSAGE_MAX
#include "console.h"
#include "system.h"

// How the text is shown. Raw for a pipe or a file: the bytes as they came. The terminal's form
// (for a terminal, or wherever the user asks for it) is made so that no datagram can drive the
// screen or pass for another source:
//   - each line feed of the text is followed by the line's own "[UDP/address:port] ", so that
//     every line shown starts with the datagram's true source (and is written as the system's
//     line end, as the line's own last one is);
//   - the text shows in the terminal's character set, UTF-8 or CP949, whichever of the two it
//     came in; text of the set the terminal does not use is converted;
//   - a control byte shows in caret notation (ESC as ^[, DEL as ^?); tab and line feed stay;
//   - a C1 control (U+0080 to U+009F), a mark or embedding that changes the direction of the
//     text (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and a character of no
//     width (U+200B to U+200D, U+2060 to U+2064, U+FEFF) show as \u0080, \u202e, ...;
//   - a character that the terminal's set lacks shows as \uXXXX, or \UXXXXXXXX past U+FFFF; a
//     CP949 pair that the system's converter does not know as its two bytes, \xHH\xHH;
//   - a byte that is part of no character of either set shows as \xHH.
// Hex digits are lowercase. Text valid in both sets is read in the one in which it holds more
// Hangul syllables, UTF-8 on a tie; text valid in one set only, in that one; text valid in
// neither, in the set that leaves fewer of its bytes outside characters (UTF-8 on a tie), each
// character of the other set that stands where that one finds none still taken as one.
enum text_form { TEXT_RAW, TEXT_TERMINAL_CP949, TEXT_TERMINAL_UTF8 };

// The longest line: the prefix "[UDP/255.255.255.255:65535] ", a full message shown, the line
// end. A line feed of the text grows the most: it becomes the line end and the prefix, 29 bytes
// in all (30 with a line end of CR LF). No other byte grows to more than four bytes shown: a byte
// of no character is \xHH, a two-byte character at most \u00HH, \u202e or \xHH\xHH, a
// three-byte one at most \uHHHH, a converted one is given room for four bytes per byte and shown
// escaped should that not do.
enum {
    DATAGRAM_PREFIX_MAX = 28,
    DATAGRAM_LINE_MAX =
        DATAGRAM_PREFIX_MAX + MESSAGE_MAX * (sizeof LINE_END - 1 + DATAGRAM_PREFIX_MAX) +
        sizeof LINE_END - 1,
};

// Writes the line for a datagram from address and port (both in host byte order) whose text is
// the NUL-terminated text (at most MESSAGE_MAX bytes) into line, and returns its length. Writes
// no NUL. convert is used only for a terminal; without one (NULL), text of the other set is shown
// escaped as if the terminal's set lacked every character of it.
size_t format_datagram_line(char *line, uint32_t address, unsigned port, const char *text,
                            text_form form, charset_converter convert);
