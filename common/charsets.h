// The two character sets that Korean text comes in here: UTF-8 (Linux) and code page 949 (Windows;
// EUC-KR and its extension, UHC). Both programs tell them apart by the bytes alone, never by the
// locale or the code page, so that a sender and a receiver of either kind agree on what they see.
#pragma once

#include <stddef.h>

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

// How many Hangul syllables (U+AC00 to U+D7A3) text holds when it is read in the set. Text that
// is no whole characters of the set gives -1. A short Korean text may be valid in both sets (철 in
// CP949 is C3 B6, ö in UTF-8); read in the wrong one it shows Latin letters or Hanja, in the right
// one Hangul, so the count tells the sets apart where validity cannot.
long utf8_hangul_syllables(const unsigned char *text, size_t size);
long cp949_hangul_syllables(const unsigned char *text, size_t size);
