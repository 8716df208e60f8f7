#include "charsets.h"

#include "unicode_tables.h"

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

static bool in_ranges(const code_range *ranges, size_t count, uint32_t code)
{
    size_t low = 0, high = count;
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (code < ranges[middle].first)
            high = middle;
        else if (code > ranges[middle].last)
            low = middle + 1;
        else
            return true;
    }
    return false;
}

bool code_point_escaped(uint32_t code)
{
    if (code < 0x10000 && !ESCAPED_BLOCKS[code >> 8])
        return false;
    return in_ranges(ESCAPED_RANGES, ESCAPED_RANGES_COUNT, code);
}

unsigned code_point_columns(uint32_t code)
{
    if (code < 0x10000 && COLUMN_BLOCKS[code >> 8] != 0)
        return COLUMN_BLOCKS[code >> 8];
    return in_ranges(ONE_COLUMN_RANGES, ONE_COLUMN_RANGES_COUNT, code) ? 1 : 2;
}

uint32_t cp949_escaped_code(unsigned char lead, unsigned char trail)
{
    for (size_t i = 0; i < CP949_ESCAPED_PAIRS_COUNT; i++)
        if (CP949_ESCAPED_PAIRS[i].lead == lead && CP949_ESCAPED_PAIRS[i].trail == trail)
            return CP949_ESCAPED_PAIRS[i].code;
    return 0;
}

typedef int (*character_reader)(const unsigned char *text, size_t size);

// How many bytes of text belong to no character when it is read in the set of character.
static size_t bytes_outside(character_reader character, const unsigned char *text, size_t size)
{
    size_t outside = 0;
    for (size_t at = 0; at < size;) {
        int length = character(text + at, size - at);
        if (length > 0) {
            at += (size_t)length;
        } else {
            outside++;
            at++;
        }
    }
    return outside;
}

// The entry of the source, or NULL.
static charset_memory::source *known_source(charset_memory *memory, uint32_t address,
                                            unsigned port)
{
    charset_memory::source *last = &memory->sources[memory->last];
    if (last->known && last->address == address && last->port == port)
        return last;
    for (unsigned i = 0; i < CHARSET_SOURCES; i++) {
        charset_memory::source *entry = &memory->sources[i];
        if (entry->known && entry->address == address && entry->port == port) {
            memory->last = i;
            return entry;
        }
    }
    return NULL;
}

static void learn(charset_memory *memory, uint32_t address, unsigned port, text_charset charset)
{
    charset_memory::source *entry = known_source(memory, address, port);
    if (entry == NULL) {
        // An empty entry, else the one learned longest ago (the clock wraps: the age counts).
        unsigned oldest = 0;
        for (unsigned i = 0; i < CHARSET_SOURCES && memory->sources[oldest].known; i++)
            if (!memory->sources[i].known ||
                memory->clock - memory->sources[i].learned >
                    memory->clock - memory->sources[oldest].learned)
                oldest = i;
        entry = &memory->sources[oldest];
        entry->known = 1;
        entry->address = address;
        entry->port = (uint16_t)port;
        memory->last = oldest;
    }
    entry->charset = (uint8_t)charset;
    entry->learned = ++memory->clock;
}

text_charset text_charset_of(charset_memory *memory, uint32_t address, unsigned port,
                             const unsigned char *text, size_t size)
{
    size_t ascii = 0;
    while (ascii < size && text[ascii] < 0x80)
        ascii++;
    if (ascii == size)
        return TEXT_IN_UTF8; // the same in both
    text += ascii;
    size -= ascii;
    bool utf8 = utf8_valid(text, size), cp949 = cp949_valid(text, size);
    if (utf8 != cp949) {
        text_charset told = utf8 ? TEXT_IN_UTF8 : TEXT_IN_CP949;
        learn(memory, address, port, told);
        return told;
    }
    charset_memory::source *entry = known_source(memory, address, port);
    text_charset known = entry != NULL ? (text_charset)entry->charset : TEXT_IN_UTF8;
    if (utf8)
        return known;
    size_t utf8_outside = bytes_outside(utf8_character, text, size);
    size_t cp949_outside = bytes_outside(cp949_character, text, size);
    if (utf8_outside != cp949_outside)
        return utf8_outside < cp949_outside ? TEXT_IN_UTF8 : TEXT_IN_CP949;
    return known;
}
