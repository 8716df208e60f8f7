// The line that shows one received datagram: "[UDP/address:port] text" and a line break.
#pragma once

#include <stddef.h>
#include <stdint.h>

// How the text is shown. To a terminal, bytes that would drive it are shown escaped; C1 controls
// are a pair of bytes in UTF-8 and ordinary text in CP949, so the console's charset decides them.
enum text_form { TEXT_RAW, TEXT_ESCAPED_CP949, TEXT_ESCAPED_UTF8 };

// The longest line: the prefix "[UDP/255.255.255.255:65535] ", a full message escaped, the line
// break. A two-byte C1 control grows to six bytes, the most any byte of text grows.
enum { DATAGRAM_LINE_MAX = 28 + 512 * 3 + 1 };

// Writes the line for a datagram from address and port (both in host byte order) whose text is
// the NUL-terminated text (at most 512 bytes) into line, and returns its length. Writes no NUL.
size_t format_datagram_line(char *line, uint32_t address, unsigned port, const char *text,
                            text_form form);
