// What the line editor makes of what is typed: bytes decoded into characters, and the lines kept
// for Up and Down. Nothing here touches the terminal or the library.
#include "line_editor_typed_posix.h"

#include <stdlib.h>
#include <string.h>

bool decode_typed_byte(typed_decoder *d, char byte, wchar_t *character)
{
    for (;;) {
        wchar_t wide;
        size_t used = mbrtowc(&wide, &byte, 1, &d->state);
        if (used == (size_t)-2) {
            d->within = true;
            return false;
        }
        memset(&d->state, 0, sizeof d->state);
        if (used == (size_t)-1) {
            bool cut = d->within; // a character cut short: the byte may start the next one
            d->within = false;
            if (cut)
                continue;
            return false;
        }
        d->within = false;
        *character = used == 0 ? L'\0' : wide;
        return true;
    }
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
