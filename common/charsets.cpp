#include "charsets.h"

static bool in(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

int utf8_character(const unsigned char *text, size_t size)
{
    unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    // The range of the second byte depends on the lead: it rules out overlong forms (E0, F0),
    // surrogates (ED) and code points past U+10FFFF (F4). Later bytes are 80 to BF.
    int length;
    unsigned char low = 0x80, high = 0xbf;
    if (in(lead, 0xc2, 0xdf)) {
        length = 2;
    } else if (in(lead, 0xe0, 0xef)) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (in(lead, 0xf0, 0xf4)) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return CHARACTER_INVALID;
    }
    for (int i = 1; i < length; i++) {
        if ((size_t)i == size)
            return CHARACTER_CUT_SHORT;
        if (!in(text[i], i == 1 ? low : 0x80, i == 1 ? high : 0xbf))
            return CHARACTER_INVALID;
    }
    return length;
}

int cp949_character(const unsigned char *text, size_t size)
{
    unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    if (!in(lead, 0x81, 0xfe))
        return CHARACTER_INVALID;
    if (size < 2)
        return CHARACTER_CUT_SHORT;
    // Rows 81 to C6 hold the extension's letters, whose trail bytes may also be letters of
    // ASCII (41-5A, 61-7A) or 81 to A0; every row has the trail bytes A1 to FE.
    unsigned char trail = text[1];
    if (in(trail, 0xa1, 0xfe))
        return 2;
    if (lead <= 0xc6 && (in(trail, 0x41, 0x5a) || in(trail, 0x61, 0x7a) || in(trail, 0x81, 0xa0)))
        return 2;
    return CHARACTER_INVALID;
}

size_t utf8_prefix(const unsigned char *text, size_t size, int *stop)
{
    // Bytes below 0x80, and the three-byte characters whose lead byte puts no bound of its own on
    // the next byte (Hangul among them), are taken here, as most Korean text is made of them;
    // every other character is utf8_character's to judge.
    size_t at = 0;
    while (at < size) {
        unsigned char lead = text[at];
        if (lead < 0x80) {
            at++;
            continue;
        }
        if (lead >= 0xe1 && lead != 0xed && lead <= 0xef && at + 3 <= size &&
            (text[at + 1] & 0xc0) == 0x80 && (text[at + 2] & 0xc0) == 0x80) {
            at += 3;
            continue;
        }
        int length = utf8_character(text + at, size - at);
        if (length <= 0) {
            *stop = length;
            return at;
        }
        at += (size_t)length;
    }
    return at;
}

bool utf8_valid(const unsigned char *text, size_t size)
{
    int stop;
    return utf8_prefix(text, size, &stop) == size;
}

bool cp949_valid(const unsigned char *text, size_t size)
{
    for (size_t at = 0; at < size;) {
        int length = cp949_character(text + at, size - at);
        if (length <= 0)
            return false;
        at += (size_t)length;
    }
    return true;
}

long utf8_hangul_syllables(const unsigned char *text, size_t size)
{
    // U+AC00 to U+D7A3 are EA B0 80 to ED 9E A3: a three-byte character whose code point is in
    // that range.
    long syllables = 0;
    for (size_t at = 0; at < size;) {
        int length = utf8_character(text + at, size - at);
        if (length <= 0)
            return -1;
        if (length == 3 && in(text[at], 0xea, 0xed)) {
            unsigned long code = (unsigned long)(text[at] & 0x0f) << 12 |
                                 (unsigned long)(text[at + 1] & 0x3f) << 6 | (text[at + 2] & 0x3f);
            syllables += code >= 0xac00 && code <= 0xd7a3;
        }
        at += (size_t)length;
    }
    return syllables;
}

// Whether a pair of code page 949 (one that cp949_character takes) is a Hangul syllable. The
// 2,350 syllables of KS X 1001 fill rows B0 to C8 (trail bytes A1 to FE); the extension's 8,822
// fill, in order, every place of rows 81 to A0 and the places below A1 of rows A1 to C6, the last
// of which it fills only up to C6 52.
static bool cp949_hangul(unsigned char lead, unsigned char trail)
{
    if (trail >= 0xa1)
        return in(lead, 0xb0, 0xc8) || lead <= 0xa0;
    return lead <= 0xc5 || (lead == 0xc6 && trail <= 0x52);
}

long cp949_hangul_syllables(const unsigned char *text, size_t size)
{
    long syllables = 0;
    for (size_t at = 0; at < size;) {
        int length = cp949_character(text + at, size - at);
        if (length <= 0)
            return -1;
        if (length == 2)
            syllables += cp949_hangul(text[at], text[at + 1]);
        at += (size_t)length;
    }
    return syllables;
}
