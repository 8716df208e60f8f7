// The line that shows one received datagram: "[UDP/address:port] text" and a line break.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "channel.h"  // MESSAGE_MAX
#include "platform.h" // the converter

// How the text is shown. Raw for a pipe or a file: the bytes as they came. For a terminal, in
// the terminal's character set, UTF-8 or CP949: the text is read as UTF-8 when it is valid UTF-8,
// failing that as CP949 when it is valid CP949, and text of the set the terminal does not use is
// converted. What a terminal cannot show as text is shown escaped:
//   - a control byte in caret notation (ESC as ^[, DEL as ^?); tab and line feed stay;
//   - a C1 control (U+0080 to U+009F) as \u0080 ... \u009f;
//   - a character that the terminal's set lacks as \uXXXX, or \UXXXXXXXX past U+FFFF; a CP949
//     pair that the system's converter does not know as its two bytes, \xHH\xHH;
//   - a byte that is part of no character of either set as \xHH.
// Hex digits are lowercase. Text that is neither valid UTF-8 nor valid CP949 is read as the set
// that leaves fewer of its bytes outside characters (UTF-8 on a tie), each character of the other
// set that stands where that one finds none still taken as one.
enum text_form { TEXT_RAW, TEXT_TERMINAL_CP949, TEXT_TERMINAL_UTF8 };

// The longest line: the prefix "[UDP/255.255.255.255:65535] ", a full message shown, the line
// break. No byte of text grows to more than four bytes shown: a byte of no character is \xHH, a
// two-byte character at most \u00HH or \xHH\xHH, a converted one is given room for four bytes
// per byte and shown escaped should that not do.
enum { DATAGRAM_LINE_MAX = 28 + MESSAGE_MAX * 4 + 1 };

// Writes the line for a datagram from address and port (both in host byte order) whose text is
// the NUL-terminated text (at most MESSAGE_MAX bytes) into line, and returns its length. Writes
// no NUL. convert is used only for a terminal; without one (NULL), text of the other set is shown
// escaped as if the terminal's set lacked every character of it.
size_t format_datagram_line(char *line, uint32_t address, unsigned port, const char *text,
                            text_form form, charset_converter convert);
