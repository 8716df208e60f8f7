#include "where_listening.h"

#include <stdlib.h>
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
    enum { ENTRY_MAX = INTERFACE_NAME_MAX + 20 };
    // Room for every entry, grown as the host needs; where memory runs out, the list is cut at
    // the room of one.
    static char one[ENTRY_MAX];
    static char *grown;
    static size_t grown_room;
    size_t entries = (size_t)set->on.count > chosen_count ? (size_t)set->on.count : chosen_count;
    if (entries * ENTRY_MAX > grown_room) {
        free(grown);
        grown = (char *)malloc(entries * ENTRY_MAX);
        grown_room = grown != NULL ? entries * ENTRY_MAX : 0;
    }
    char *list = grown != NULL ? grown : one;
    size_t room = grown != NULL ? grown_room : sizeof one;
    list[0] = '\0';
    for (int i = 0; i < set->on.count; i++) {
        char entry[ENTRY_MAX];
        const text_value values[] = {{"name", set->on.on[i].name},
                                     {"address", inet_ntoa(set->on.on[i].address)}};
        fill_text(entry, sizeof entry, "{name} {address}", values, 2);
        append(list, room, entry);
    }
    const text_value listening[] = {{"program", PROGRAM_NAME}, {"interfaces", list}};
    if (set->on.count > 0)
        write_error_text(TEXT_LISTENING_ON, listening, 2);
    else if (chosen_count == 0)
        write_error_text(TEXT_NO_INTERFACE_YET, listening, 1);

    list[0] = '\0';
    for (size_t c = 0; c < chosen_count; c++) {
        bool there = false;
        for (int i = 0; i < set->on.count && !there; i++)
            there = chosen_by(&set->on.on[i], chosen[c]);
        if (!there)
            append(list, room, chosen[c]);
    }
    if (list[0] != '\0')
        write_error_text(TEXT_WAITING_FOR_CHOSEN, listening, 2);
}
