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
static host_interfaces interfaces;

// Looks at the interfaces and puts the one to send through in *chosen, and in *pinned whether the
// socket must be told to send through it: where it is not the route's, or -i chose it. Where the
// route leads, *chosen is its interface, to be named, or has index 0 where none is listed. False
// when a choice of -i names no interface. A failed look ends the process at start when -i must be
// found; otherwise it keeps the last choice.
static bool look(sending_route *route, host_interface *chosen, bool *pinned, bool at_start)
{
    int error = 0;
    int count = list_host_interfaces(&interfaces, &error);
    route->looked = clock_microseconds();
    if (count < 0) {
        if (at_start && route->choice != NULL)
            fatal_socket_error(THIS_SYSTEM == SYSTEM_WINDOWS ? "GetAdaptersAddresses()"
                                                             : "getifaddrs()",
                               error);
        *chosen = route->through;
        *pinned = route->pinned;
        return true;
    }
    struct in_addr group;
    group.s_addr = inet_addr(GROUP_ADDRESS);
    route->route_index = route_interface(group);
    int found = route->choice != NULL
                    ? find_chosen(interfaces.on, count, route->choice, route->charset)
                    : sending_interface(interfaces.on, count, route->route_index);
    memset(chosen, 0, sizeof *chosen);
    *pinned = false;
    if (found >= 0) {
        *chosen = interfaces.on[found];
        *pinned = route->choice != NULL || chosen->index != route->route_index;
        return true;
    }
    for (int i = 0; i < count; i++)
        if (interfaces.on[i].index == route->route_index)
            *chosen = interfaces.on[i];
    return route->choice == NULL;
}

// The sender's line: through which interface it sends, where a person types the lines or it is
// not the route's.
static void say_where(const sending_route *route)
{
    bool other = route->pinned && route->through.index != route->route_index;
    if (!other && !route->at_terminal)
        return;
    if (route->through.index == 0) {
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
    if (!look(route, &route->through, &route->pinned, true)) {
        const text_value values[] = {{"interface", choice}};
        usage_error(TEXT_UNKNOWN_INTERFACE, values, 1);
    }
}

void sending_route_open(sending_route *route, SOCKET s)
{
    if (route->pinned) {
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
    bool pinned;
    // A chosen interface that has gone stays chosen: its sends fail, and are reported, until it
    // comes back.
    if (!look(route, &chosen, &pinned, false))
        return false;
    bool moved = chosen.index != route->through.index ||
                 chosen.address.s_addr != route->through.address.s_addr;
    if (!moved && pinned == route->pinned)
        return false;
    // Not pinned, the socket sends where the system's route leads, as index 0 tells it.
    if (pinned || route->pinned) {
        int code = send_multicast_through(s, pinned ? chosen.index : 0, chosen.address);
        if (code != 0) {
            print_socket_error("setsockopt()", code);
            return false;
        }
    }
    route->through = chosen;
    route->pinned = pinned;
    if (moved)
        say_where(route);
    return true;
}
