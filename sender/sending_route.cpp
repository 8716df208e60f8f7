#include "sending_route.h"

#include <string.h>

#include "channel.h"
#include "clock.h"
#include "errors.h"
#include "system.h"
#include "texts.h"
#include "usage.h"

// A look at the interfaces takes a few system calls: between lines, at most one in this time.
enum { LOOK_MICROSECONDS = 2000000 };

// The host's interfaces as last looked at.
static host_interface interfaces[INTERFACES_MAX];

// Looks at the interfaces and puts the one to send through in *chosen (index 0 where the route
// leads); false when a choice of -i names none of them. A failed look ends the process at start
// (nothing is sent yet); later it keeps the last choice.
static bool look(sending_route *route, host_interface *chosen, bool at_start)
{
    int error = 0;
    int count = list_host_interfaces(interfaces, INTERFACES_MAX, &error);
    route->looked = clock_microseconds();
    if (count < 0) {
        // Without the list the route alone chooses, as it did before there was a choice; only a
        // choice of -i must be found.
        if (at_start && route->choice != NULL)
            fatal_socket_error(THIS_SYSTEM == SYSTEM_WINDOWS ? "GetAdaptersAddresses()"
                                                             : "getifaddrs()",
                               error);
        *chosen = route->through;
        return true;
    }
    struct in_addr group;
    group.s_addr = inet_addr(GROUP_ADDRESS);
    route->route_index = route_interface(group);
    int found = route->choice != NULL
                    ? find_chosen(interfaces, count, route->choice, route->charset)
                    : sending_interface(interfaces, count, route->route_index);
    memset(chosen, 0, sizeof *chosen);
    if (found >= 0) {
        *chosen = interfaces[found];
        return true;
    }
    // Where the route leads: named in the sender's line when the route's interface is listed.
    for (int i = 0; i < count; i++) {
        if (interfaces[i].index == route->route_index) {
            strcpy(chosen->name, interfaces[i].name);
            chosen->address = interfaces[i].address;
        }
    }
    return route->choice == NULL;
}

// The sender's line: through which interface it sends.
static void say_where(const sending_route *route)
{
    bool routes = route->through.index == 0 || route->through.index == route->route_index;
    if (routes && !route->at_terminal)
        return;
    if (route->through.name[0] == '\0') {
        const text_value values[] = {{"program", PROGRAM_NAME}, {"group", GROUP_ADDRESS}};
        write_error_text(TEXT_SENDING_BY_ROUTE, values, 2);
        return;
    }
    char address[INET_ADDRSTRLEN];
    strcpy(address, inet_ntoa(route->through.address));
    const text_value values[] = {{"program", PROGRAM_NAME},
                                 {"interface", route->through.name},
                                 {"address", address}};
    write_error_text(TEXT_SENDING_THROUGH, values, 3);
}

void sending_route_start(sending_route *route, const char *choice, console_charset charset,
                         bool at_terminal)
{
    memset(route, 0, sizeof *route);
    route->choice = choice;
    route->charset = charset;
    route->at_terminal = at_terminal;
    if (!look(route, &route->through, true)) {
        const text_value values[] = {{"interface", choice}};
        usage_error(TEXT_UNKNOWN_INTERFACE, values, 1);
    }
}

void sending_route_open(sending_route *route, SOCKET s)
{
    if (route->through.index != 0) {
        int code = send_multicast_through(s, route->through.index, route->through.address);
        if (code != 0)
            fatal_socket_error("setsockopt()", code);
    }
    say_where(route);
}

bool follow_interfaces(sending_route *route, SOCKET s, bool now)
{
    if (!now && clock_microseconds() - route->looked < LOOK_MICROSECONDS)
        return false;
    host_interface chosen;
    // A chosen interface that has gone stays chosen: its sends fail, and are reported, until it
    // comes back.
    if (!look(route, &chosen, false))
        return false;
    if (chosen.index == route->through.index &&
        chosen.address.s_addr == route->through.address.s_addr)
        return false;
    int code = send_multicast_through(s, chosen.index, chosen.address);
    if (code != 0) {
        print_socket_error("setsockopt()", code);
        return false;
    }
    route->through = chosen;
    say_where(route);
    return true;
}
