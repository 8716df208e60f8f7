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
                         interface_choice chosen_by, const char *stamp)
{
    enum { ENTRY_MAX = INTERFACE_NAME_MAX + 20 + 256 }; // a name, an address, a reason
    // Room for every entry, grown as the host needs; where memory runs out, the list is cut at
    // the room of one.
    static char one[ENTRY_MAX];
    static char *grown;
    static size_t grown_room;
    size_t entries = (size_t)set->count > chosen_count ? (size_t)set->count : chosen_count;
    if (entries * ENTRY_MAX > grown_room) {
        free(grown);
        grown = (char *)malloc(entries * ENTRY_MAX);
        grown_room = grown != NULL ? entries * ENTRY_MAX : 0;
    }
    char *list = grown != NULL ? grown : one;
    size_t room = grown != NULL ? grown_room : sizeof one;
    const text_value listening[] = {{"program", PROGRAM_NAME}, {"interfaces", list}};

    // Where it listens, then where the system refused.
    for (int refused = 0; refused <= 1; refused++) {
        list[0] = '\0';
        for (int i = 0; i < set->count; i++) {
            const membership *m = &set->memberships[i];
            if ((m->socket < 0) != (refused == 1))
                continue;
            char entry[ENTRY_MAX], reason[256];
            system_error_text(m->refusal, reason, sizeof reason);
            const text_value values[] = {{"name", m->on.name},
                                         {"address", inet_ntoa(m->on.address)},
                                         {"reason", reason}};
            fill_text(entry, sizeof entry, refused ? "{name} {address} ({reason})"
                                                   : "{name} {address}", values, 3);
            append(list, room, entry);
        }
        if (list[0] != '\0')
            write_error_text_after(stamp, refused ? TEXT_LISTENING_REFUSED : TEXT_LISTENING_ON,
                                   listening, 2);
        else if (!refused && chosen_count == 0 && set->count == 0)
            write_error_text_after(stamp, TEXT_NO_INTERFACE_YET, listening, 1);
    }

    list[0] = '\0';
    for (size_t c = 0; c < chosen_count; c++) {
        bool there = false;
        for (int i = 0; i < set->count && !there; i++)
            there = chosen_by(&set->memberships[i].on, chosen[c]);
        if (!there)
            append(list, room, chosen[c]);
    }
    if (list[0] != '\0')
        write_error_text_after(stamp, TEXT_WAITING_FOR_CHOSEN, listening, 2);
}
