#include "chosen_interface.h"

#include <string.h>

#include "errors.h"
#include "usage.h"

bool is_chosen(const host_interface *candidate, const char *choice, console_charset charset)
{
    if (strcmp(candidate->name, choice) == 0)
        return true;
    unsigned long address = inet_addr(choice);
    if (address != INADDR_NONE)
        return address == candidate->address.s_addr;
    char converted[INTERFACE_NAME_MAX];
    size_t length = console_converter_start(charset)(choice, strlen(choice), converted,
                                                     sizeof converted - 1);
    return length > 0 && length == strlen(candidate->name) &&
           memcmp(converted, candidate->name, length) == 0;
}

int find_chosen(const host_interface *list, int count, const char *choice,
                console_charset charset)
{
    for (int i = 0; i < count; i++)
        if (is_chosen(&list[i], choice, charset))
            return i;
    return -1;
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
        if (find_chosen(list.on, found, choices[i], charset) < 0) {
            const text_value values[] = {{"interface", choices[i]}};
            usage_error(TEXT_UNKNOWN_INTERFACE, values, 1);
        }
    }
}
