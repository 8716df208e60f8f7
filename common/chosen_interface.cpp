#include "chosen_interface.h"

#include <string.h>

#include "errors.h"
#include "texts.h"
#include "usage.h"

bool is_chosen(const host_interface *candidate, const char *choice, console_charset charset)
{
    if (interface_names_match(candidate->name, choice))
        return true;
    unsigned long address = inet_addr(choice);
    if (address != INADDR_NONE)
        return address == candidate->address.s_addr;
    char converted[INTERFACE_NAME_MAX];
    size_t length = console_converter_start(charset)(choice, strlen(choice), converted,
                                                     sizeof converted - 1);
    converted[length] = '\0';
    return length > 0 && interface_names_match(candidate->name, converted);
}

int find_chosen(const host_interface *list, int count, const char *choice,
                console_charset charset)
{
    for (int i = 0; i < count; i++)
        if (is_chosen(&list[i], choice, charset))
            return i;
    return -1;
}

// "name address, name address, name": what the host has to choose from, those without an
// address by their names alone.
static void describe_interfaces(const host_interfaces *list, char *out, size_t room)
{
    size_t used = append_text(out, room, 0, "", 0);
    for (int i = 0; i < list->count; i++) {
        const host_interface *on = &list->on[i];
        if (i > 0)
            used = append_text(out, room, used, ", ", 2);
        used = append_text(out, room, used, on->name, strlen(on->name));
        if (on->address.s_addr == htonl(INADDR_ANY))
            continue;
        const char *address = inet_ntoa(on->address);
        used = append_text(out, room, used, " ", 1);
        used = append_text(out, room, used, address, strlen(address));
    }
}

void refuse_unknown_interfaces(const char *const *choices, size_t count,
                               console_charset charset)
{
    if (count == 0)
        return;
    // An interface the host has that is down or has no address yet is one to wait for.
    static host_interfaces list;
    int error = 0;
    int found = list_all_host_interfaces(&list, &error);
    if (found < 0)
        fatal_socket_error(LIST_INTERFACES_CALL, error);
    for (size_t i = 0; i < count; i++) {
        if (find_chosen(list.on, found, choices[i], charset) >= 0)
            continue;
        static char there[4096];
        describe_interfaces(&list, there, sizeof there);
        const text_value values[] = {{"interface", choices[i]}, {"interfaces", there}};
        usage_error(found > 0 ? TEXT_UNKNOWN_INTERFACE : TEXT_NO_INTERFACE_TO_CHOOSE, values, 2);
    }
}
