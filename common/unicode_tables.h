// The receiver's tables of characters, made by scripts/make-unicode-tables from the Unicode
// Character Database and the C library's wcwidth (unicode_tables.cpp): which characters a
// terminal gets shown as \uXXXX, and which are sure to take one column there.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct code_range {
    uint32_t first, last;
};

// Every control, format character, line and paragraph separator and default-ignorable code point
// past ASCII (the Hangul fillers among them), in order.
extern const code_range ESCAPED_RANGES[];
extern const size_t ESCAPED_RANGES_COUNT;

// The assigned characters of East Asian Width narrow, halfwidth or neutral past ASCII that are no
// emoji, are not escaped and that wcwidth does not count as two, in order: every other character
// may take two columns.
extern const code_range ONE_COLUMN_RANGES[];
extern const size_t ONE_COLUMN_RANGES_COUNT;

// For each block of 256 code points below U+10000: whether an escaped character is among them;
// and 1 where all take one column, 2 where all may take two, 0 where that differs.
extern const unsigned char ESCAPED_BLOCKS[256];
extern const unsigned char COLUMN_BLOCKS[256];

// The pairs of code page 949 that stand for an escaped character (the soft hyphen, the Hangul
// filler), with its code point.
struct cp949_escaped_pair {
    unsigned char lead, trail;
    uint32_t code;
};
extern const cp949_escaped_pair CP949_ESCAPED_PAIRS[];
extern const size_t CP949_ESCAPED_PAIRS_COUNT;
