#include "where_listening.h"

#include <string.h>

#include "console.h"
#include "texts.h"

// Appends text to the list in out (of room bytes), after a comma where the list has begun; a list
// too long for the room is cut there.
static void append(char *out, size_t room, const char *text)
{
    size_t length = strlen(out);
    if (length > 0 && length + 2 < room) {
        memcpy(out + length, ", ", 3);
        length += 2;
    }
    size_t more = strlen(text);
    if (length + more >= room)
        more = room - 1 - length;
    memcpy(out + length, text, more);
    out[length + more] = '\0';
}

void say_where_listening(const listening_set *set, const char *const *chosen, size_t chosen_count,
                         interface_choice chosen_by)
{
    static char list[INTERFACES_MAX * (INTERFACE_NAME_MAX + 20)];
    list[0] = '\0';
    for (int i = 0; i < set->count; i++) {
        char entry[INTERFACE_NAME_MAX + 20];
        const text_value values[] = {{"name", set->on[i].name},
                                     {"address", inet_ntoa(set->on[i].address)}};
        fill_text(entry, sizeof entry, "{name} {address}", values, 2);
        append(list, sizeof list, entry);
    }
    const text_value listening[] = {{"program", PROGRAM_NAME}, {"interfaces", list}};
    if (set->count > 0)
        write_error_text(TEXT_LISTENING_ON, listening, 2);
    else if (chosen_count == 0)
        write_error_text(TEXT_NO_INTERFACE_YET, listening, 1);

    list[0] = '\0';
    for (size_t c = 0; c < chosen_count; c++) {
        bool there = false;
        for (int i = 0; i < set->count && !there; i++)
            there = chosen_by(&set->on[i], chosen[c]);
        if (!there)
            append(list, sizeof list, chosen[c]);
    }
    if (list[0] != '\0')
        write_error_text(TEXT_WAITING_FOR_CHOSEN, listening, 2);
}
