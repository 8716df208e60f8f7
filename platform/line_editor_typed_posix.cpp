// What the line editor makes of what is typed: bytes decoded into characters, and the lines kept
// for Up and Down. Nothing here touches the terminal or the library.
#include "line_editor_typed_posix.h"

#include <stdlib.h>
#include <string.h>
#include <wctype.h>

void take_typed_byte(typed_decoder *d, char byte)
{
    d->bytes[d->count++] = byte;
}

bool typed_character(typed_decoder *d, bool ended, wchar_t *character)
{
    if (d->count == 0)
        return false;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    wchar_t wide;
    size_t used = mbrtowc(&wide, d->bytes, d->count, &state);
    if (used == (size_t)-2 && !ended && d->count < sizeof d->bytes)
        return false; // the start of a character: the rest may come
    if (used == (size_t)-1 || used == (size_t)-2) {
        // No character starts here: the first byte is kept as it is, and the next may start one.
        *character = (wchar_t)(KEPT_BYTE + (unsigned char)d->bytes[0]);
        used = 1;
    } else if (used == 0) {
        *character = L'\0';
        used = 1;
    } else {
        *character = wide;
    }
    d->count -= used;
    memmove(d->bytes, d->bytes + used, d->count);
    return true;
}

size_t typed_text_characters(const char *text, size_t size, wchar_t *out)
{
    typed_decoder d = {};
    size_t n = 0;
    for (size_t i = 0; i < size; i++) {
        take_typed_byte(&d, text[i]);
        while (typed_character(&d, false, &out[n]))
            n++;
    }
    while (typed_character(&d, true, &out[n]))
        n++;
    return n;
}

size_t characters_typed_text(const wchar_t *characters, size_t count, char *out)
{
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t n = 0;
    for (size_t i = 0; i < count; i++) {
        wchar_t c = characters[i];
        if (c >= KEPT_BYTE && c <= KEPT_BYTE + 0xff) {
            out[n++] = (char)(c - KEPT_BYTE);
            continue;
        }
        size_t length = wcrtomb(out + n, c, &state);
        if (length == (size_t)-1) { // none the decoder makes; a character put in otherwise
            memset(&state, 0, sizeof state);
            out[n++] = '?';
            continue;
        }
        n += length;
    }
    return n;
}

// The columns the editor draws a character in at column: a tab up to the next stop of 8, a
// control character as ^X, one it cannot print as \U+XXXX.
static size_t drawn_width(wchar_t c, size_t column)
{
    if (c == L'\t')
        return 8 - column % 8;
    if (c < 0x20 || c == 0x7f)
        return 2;
    int width = iswprint((wint_t)c) ? wcwidth(c) : -1;
    if (width >= 0)
        return (size_t)width;
    size_t digits = 4;
    for (unsigned long rest = (unsigned long)c >> 16; rest != 0; rest >>= 4)
        digits++;
    return 3 + digits;
}

size_t cursor_row(const wchar_t *prompt, size_t prompt_count, const wchar_t *line,
                  size_t before_cursor, size_t columns)
{
    size_t row = 0, column = 0;
    for (size_t i = 0; i < prompt_count + before_cursor; i++) {
        wchar_t c = i < prompt_count ? prompt[i] : line[i - prompt_count];
        size_t width = drawn_width(c, column);
        if (column + width > columns && width <= columns) {
            row++;
            column = 0;
        }
        column += width;
        row += column / columns;
        column %= columns;
    }
    return row;
}

size_t pasted_line_feeds(char *text, size_t size)
{
    size_t n = 0;
    for (size_t i = 0; i < size; i++) {
        if (text[i] == '\r') {
            text[n++] = '\n';
            if (i + 1 < size && text[i + 1] == '\n')
                i++;
        } else {
            text[n++] = text[i];
        }
    }
    return n;
}

void keep_line(kept_lines *k, const char *line, size_t count)
{
    if (count > 0 && line[count - 1] == '\n')
        count--;
    if (count == 0) // an empty line is not sent, so not kept either
        return;
    if (k->kept_count > 0 && strlen(k->kept[k->kept_count - 1]) == count &&
        memcmp(k->kept[k->kept_count - 1], line, count) == 0)
        return;
    char *copy = strndup(line, count);
    if (copy == NULL)
        return;
    if (k->kept_count == HISTORY_LINES) {
        free(k->kept[0]);
        memmove(k->kept, k->kept + 1, (HISTORY_LINES - 1) * sizeof k->kept[0]);
        k->kept_count--;
    }
    k->kept[k->kept_count++] = copy;
}

void kept_lines_new_line(kept_lines *k)
{
    k->shown = k->kept_count;
}

bool kept_line_there(const kept_lines *k, int step)
{
    int to = k->shown + step;
    return to >= 0 && to <= k->kept_count;
}

bool typed_line_shown(const kept_lines *k)
{
    return k->shown == k->kept_count;
}

bool hold_typed_line(kept_lines *k, const char *line, size_t size)
{
    free(k->typed);
    k->typed = strndup(line, size);
    return k->typed != NULL;
}

const char *step_kept_lines(kept_lines *k, int step)
{
    k->shown += step;
    return k->shown < k->kept_count ? k->kept[k->shown] : k->typed;
}

void kept_lines_clear(kept_lines *k)
{
    for (int i = 0; i < k->kept_count; i++)
        free(k->kept[i]);
    free(k->typed);
    k->kept_count = k->shown = 0;
    k->typed = NULL;
}
