// The two character sets that Korean text comes in here: UTF-8 (Linux) and code page 949 (Windows;
// EUC-KR and its extension, UHC). Both programs tell them apart by the bytes and what a source
// sent before, never by the locale or the code page, so that a sender and a receiver of either
// kind agree on what they see.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    CHARACTER_INVALID = 0,     // the bytes start no character of the set
    CHARACTER_CUT_SHORT = -1,  // they start one, but the text ends before its last byte
};

// The length in bytes (1 to 4) of the UTF-8 character that starts text, which holds size bytes
// (at least 1); or CHARACTER_INVALID, or CHARACTER_CUT_SHORT. Overlong forms, surrogates and
// code points past U+10FFFF are invalid.
int utf8_character(const unsigned char *text, size_t size);

// The same for code page 949: 1 for a byte below 0x80, 2 for a lead byte (0x81 to 0xFE) with a
// trail byte that the lead's row allows. Whether the system maps that pair to a character is
// the converter's to say; this tells only the form.
int cp949_character(const unsigned char *text, size_t size);

// How many bytes at the start of text (of size bytes) are whole UTF-8 characters; where that is
// less than size, *stop gets what utf8_character says of the bytes where they stop.
size_t utf8_prefix(const unsigned char *text, size_t size, int *stop);

// Whether all size bytes of text are whole characters of the set.
bool utf8_valid(const unsigned char *text, size_t size);
bool cp949_valid(const unsigned char *text, size_t size);

// The code point of a valid UTF-8 character of length bytes.
inline uint32_t utf8_code_point(const unsigned char *character, int length)
{
    static const unsigned char LEAD_BITS[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    uint32_t code = character[0] & LEAD_BITS[length];
    for (int i = 1; i < length; i++)
        code = code << 6 | (character[i] & 0x3f);
    return code;
}

// Whether a terminal is given the character as \uXXXX rather than as itself: every control, format
// character, line and paragraph separator and default-ignorable code point past ASCII, the Hangul
// fillers among them. They hide text, or change how the text around them is laid out.
bool code_point_escaped(uint32_t code);

// The columns a terminal may give the character (not escaped, past ASCII): two for a wide or
// fullwidth one, for any whose width terminals disagree on (ambiguous, unassigned, emoji), and for
// any that the C library's wcwidth counts as two; one for the rest.
unsigned code_point_columns(uint32_t code);

// For a pair of code page 949 (one that cp949_character takes) that stands for an escaped
// character, its code point; else 0.
uint32_t cp949_escaped_code(unsigned char lead, unsigned char trail);

// The set a text is read in.
enum text_charset { TEXT_IN_UTF8, TEXT_IN_CP949 };

// The set each source of datagrams was last seen writing in: a sender sticks to one. A text that
// only one of the sets reads tells its source's set; a text both read (a short Korean word in
// CP949 is often valid UTF-8 too, and every accented Latin word in UTF-8 valid CP949) is read in
// the set its source is known to use, UTF-8 when nothing is known. Fixed in size: past
// CHARSET_SOURCES sources, the one learned longest ago is forgotten. All zero is empty.
enum { CHARSET_SOURCES = 256 };
struct charset_memory {
    struct source {
        uint32_t address;
        uint16_t port;
        uint8_t known; // 1 when the entry holds a source
        uint8_t charset;
        uint32_t learned; // when, counted in texts learned from
    } sources[CHARSET_SOURCES];
    uint32_t clock;
    unsigned last; // the entry last looked up: a burst from one source finds it at once
};

// The set a datagram's text (size bytes) from address and port is read in, learned from where it
// tells. Text valid in one set only is read in that one; valid in both, as above; valid in
// neither, in the set that leaves fewer of its bytes outside characters (on a tie the one known,
// else UTF-8), each character of the other set that stands where that one finds none still taken
// as one.
text_charset text_charset_of(charset_memory *memory, uint32_t address, unsigned port,
                             const unsigned char *text, size_t size);
