#include "sending_route.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "channel.h"
#include "channel_sockets.h"
#include "errors.h"
#include "output.h"
#include "texts.h"

// The host's interfaces as last looked at.
static host_interfaces interfaces;

// Whether the target sends at all: through an interface, or where the route leads.
static bool sends(const sending_target *target)
{
    return target->state == SEND_THROUGH || target->state == SEND_BY_ROUTE;
}

// Where one target sends now, by the interfaces just listed.
static void choose(sending_route *route, const sending_target *target, sending_state *state,
                   host_interface *through)
{
    memset(through, 0, sizeof *through);
    if (target->choice != NULL) {
        int found = find_chosen(interfaces.on, interfaces.count, target->choice, route->charset);
        // Not up, or without its address, it would send nothing anyone receives.
        *state = found >= 0 && interfaces.on[found].up ? SEND_THROUGH : SEND_NOT_THERE;
        if (found >= 0)
            *through = interfaces.on[found];
        return;
    }
    int found = sending_interface(interfaces.on, interfaces.count, route->route_index);
    if (found >= 0) {
        *state = SEND_THROUGH;
        *through = interfaces.on[found];
        return;
    }
    if (!may_follow_route(interfaces.on, interfaces.count, route->route_index)) {
        *state = SEND_ONLY_VIRTUAL;
        return;
    }
    *state = SEND_BY_ROUTE;
    for (int i = 0; i < interfaces.count; i++)
        if (interfaces.on[i].index == route->route_index)
            *through = interfaces.on[i]; // named in the sender's line, not told to the socket
}

// The adapters off the LAN that are up, and the one in the way, for the line that refuses to
// send into them.
static void note_off_the_lan(sending_route *route)
{
    size_t used = append_text(route->off_the_lan, sizeof route->off_the_lan, 0, "", 0);
    for (int i = 0; i < interfaces.count; i++) {
        if (!off_the_lan(interfaces.on, interfaces.count, i))
            continue;
        if (used > 0)
            used = append_text(route->off_the_lan, sizeof route->off_the_lan, used, ", ", 2);
        const char *name = interfaces.on[i].name;
        used = append_text(route->off_the_lan, sizeof route->off_the_lan, used, name,
                           strlen(name));
    }
    int in_the_way = adapter_in_the_way(interfaces.on, interfaces.count, route->route_index);
    snprintf(route->in_the_way, sizeof route->in_the_way, "%s",
             in_the_way >= 0 ? interfaces.on[in_the_way].name : "");
}

// Tells the target's socket where to send; 0 or the setsockopt's error code. Where the route
// leads, index 0 tells the socket to follow it.
static int tell(sending_target *target)
{
    target->ready = false;
    if (!sends(target))
        return 0;
    int code = target->state == SEND_THROUGH
                   ? send_multicast_through(target->s, target->through.index,
                                            target->through.address)
                   : send_multicast_through(target->s, 0, target->through.address);
    target->ready = code == 0;
    target->tell_error = code;
    return code;
}

// Says on standard error where the lines go now, where that changed since it was last said and
// needs saying: where a person types the lines, an interface is not the route's, or another
// line was said before. Where nothing is sent, nothing is said: each line's failure tells why.
static void say_where(sending_route *route)
{
    char through[1024], key[sizeof route->said];
    size_t used = append_text(through, sizeof through, 0, "", 0);
    size_t key_used = append_text(key, sizeof key, 0, "", 0);
    bool other = false, by_route = false;
    for (size_t i = 0; i < route->count; i++) {
        const sending_target *target = &route->targets[i];
        by_route |= target->state == SEND_BY_ROUTE && target->through.index == 0;
        if (!sends(target) || target->through.index == 0)
            continue;
        other |= target->state == SEND_THROUGH && target->through.index != route->route_index;
        char address[INET_ADDRSTRLEN], index[2 * DECIMAL_ROOM + 2];
        snprintf(address, sizeof address, "%s", inet_ntoa(target->through.address));
        if (used > 0)
            used = append_text(through, sizeof through, used, ", ", 2);
        used = append_text(through, sizeof through, used, target->through.name,
                           strlen(target->through.name));
        used = append_text(through, sizeof through, used, " ", 1);
        used = append_text(through, sizeof through, used, address, strlen(address));
        // A link made again under the same name and address is another interface: said again.
        snprintf(index, sizeof index, " %u %llu", target->through.index,
                 target->through.identity);
        key_used = append_text(key, sizeof key, key_used, index, strlen(index));
    }
    if (used == 0 && !by_route)
        return;
    key_used = append_text(key, sizeof key, key_used, through, used);
    bool said = route->said[0] != '\0';
    if (strcmp(key, route->said) == 0 || !(route->at_terminal || other || said))
        return;
    memcpy(route->said, key, key_used + 1);
    const text_value values[] = {
        {"program", PROGRAM_NAME}, {"interfaces", through}, {"group", GROUP_ADDRESS}};
    write_error_text(used > 0 ? TEXT_SENDING_THROUGH : TEXT_SENDING_BY_ROUTE, values, 3);
}

// Looks at the interfaces and tells each socket where to send where that changed, or with
// again, whether or not it changed. A failed look keeps what was chosen; at start it ends the
// process. A socket that cannot be told ends the process at start; later its sends are refused
// with the failure until it can be.
static void look(sending_route *route, bool again, bool at_start)
{
    // A failed look leaves the choices as they were: without -i, the lines go where the route
    // leads until a look succeeds.
    int error = 0;
    bool listed = list_host_interfaces(&interfaces, &error) >= 0;
    if (!listed && at_start && route->targets[0].choice != NULL)
        fatal_socket_error(LIST_INTERFACES_CALL, error);
    if (listed) {
        struct in_addr group;
        group.s_addr = inet_addr(GROUP_ADDRESS);
        route->route_index = route_interface(group);
        note_off_the_lan(route);
    }
    for (size_t i = 0; i < route->count; i++) {
        sending_target *target = &route->targets[i];
        sending_state state = target->state;
        host_interface through = target->through;
        if (listed)
            choose(route, target, &state, &through);
        for (size_t earlier = 0; earlier < i && state == SEND_THROUGH; earlier++)
            if (route->targets[earlier].state == SEND_THROUGH &&
                route->targets[earlier].through.index == through.index)
                state = SEND_AS_EARLIER;
        bool changed = state != target->state || through.index != target->through.index ||
                       through.identity != target->through.identity ||
                       through.address.s_addr != target->through.address.s_addr;
        target->state = state;
        target->through = through;
        if ((changed || again || (sends(target) && !target->ready)) &&
            target->s != INVALID_SOCKET) {
            int code = tell(target);
            if (code != 0 && at_start)
                fatal_socket_error("setsockopt()", code);
        }
    }
    if (!at_start)
        say_where(route);
}

void sending_route_start(sending_route *route, const char *const *choices, size_t count,
                         console_charset charset, bool at_terminal)
{
    memset(route, 0, sizeof *route);
    refuse_unknown_interfaces(choices, count, charset);
    route->count = count > 0 ? count : 1;
    route->targets = (sending_target *)calloc(route->count, sizeof *route->targets);
    if (route->targets == NULL)
        fatal_socket_error(LIST_INTERFACES_CALL, INTERFACES_NO_MEMORY);
    for (size_t i = 0; i < route->count; i++) {
        route->targets[i].choice = count > 0 ? choices[i] : NULL;
        route->targets[i].state = count > 0 ? SEND_NOT_THERE : SEND_BY_ROUTE;
        route->targets[i].s = INVALID_SOCKET;
    }
    route->charset = charset;
    route->at_terminal = at_terminal;
    // From here on the system's notices tell of every change, where it gives them.
    watch_interface_changes();
}

void sending_route_open(sending_route *route)
{
    for (size_t i = 0; i < route->count; i++) {
        socket_failure failure;
        route->targets[i].s = open_sending_socket(&failure);
        if (route->targets[i].s == INVALID_SOCKET)
            fatal_socket_error(failure.label, failure.code);
    }
    look(route, true, true);
    say_where(route);
}

void follow_interfaces(sending_route *route)
{
    if (interface_changes_due())
        look(route, false, false);
}

// Why the message did not go out through the target, noted in it for the report: refused where
// the target sends nowhere, else the failed call and its code.
static void note_failure(sending_target *target)
{
    if (target->state == SEND_AS_EARLIER)
        return; // the line went out through that interface once
    if (!sends(target)) {
        target->outcome = LINE_REFUSED;
        return;
    }
    target->outcome = LINE_FAILED;
    target->label = target->ready ? "sendto()" : "setsockopt()";
    target->error = target->ready ? last_socket_error() : target->tell_error;
    // Worth one more try once the socket is told again: it may be that the interface had gone.
    target->again = !target->ready || interface_gone_error(target->error);
}

// One send through a target that is ready; SOCKET_ERROR, with nothing noted, for one that is not.
static int send_through(const sending_target *target, const char *message, size_t length,
                        const struct sockaddr_in *destination)
{
    if (!target->ready)
        return SOCKET_ERROR;
    return (int)sendto(target->s, message, (int)length, 0, (const struct sockaddr *)destination,
                       (int)sizeof *destination);
}

// After a line did not go out through every interface: looks, and with tell_again tells each
// socket again where to send even where the look sees no change (after a failed send: the
// interface may have come back as another, under the same index and address on Windows). Then
// sends once more where the interface is back or a send failed as one through a gone one does.
static int send_again(sending_route *route, const char *message, size_t length,
                      const struct sockaddr_in *destination, int result, bool tell_again)
{
    look(route, tell_again, false);
    for (size_t i = 0; i < route->count; i++) {
        sending_target *target = &route->targets[i];
        if (target->outcome == LINE_SENT)
            continue;
        if (target->state == SEND_AS_EARLIER) {
            target->outcome = LINE_SENT; // through the earlier choice's interface
            continue;
        }
        if (!sends(target)) {
            target->outcome = LINE_REFUSED; // it went, and that is what the user is told
            continue;
        }
        if (target->outcome == LINE_FAILED && !target->again)
            continue;
        int sent = send_through(target, message, length, destination);
        if (sent == SOCKET_ERROR) {
            note_failure(target);
            continue;
        }
        target->outcome = LINE_SENT;
        if (result == SOCKET_ERROR)
            result = sent;
    }
    return result;
}

int send_to_group(sending_route *route, const char *message, size_t length,
                  const struct sockaddr_in *destination, bool *failed)
{
    int result = SOCKET_ERROR;
    bool any_failed = false;
    for (size_t i = 0; i < route->count; i++) {
        int sent = send_through(&route->targets[i], message, length, destination);
        if (sent == SOCKET_ERROR) {
            note_failure(&route->targets[i]);
            any_failed |= route->targets[i].outcome != LINE_SENT;
        } else if (result == SOCKET_ERROR) {
            result = sent;
        }
    }
    *failed = false;
    if (!any_failed)
        return result;
    bool send_failed = false;
    for (size_t i = 0; i < route->count; i++)
        send_failed |= route->targets[i].outcome == LINE_FAILED;
    // A line refused where the system may not have told of a change (Windows) looks first: the
    // interface may be back.
    if (send_failed || !interface_changes_all_told())
        result = send_again(route, message, length, destination, result, send_failed);
    for (size_t i = 0; i < route->count; i++)
        *failed |= route->targets[i].outcome != LINE_SENT;
    return result;
}

// The line for an interface that the last message did not go out through.
static void report_failed_send(const sending_route *route, const sending_target *target)
{
    if (target->outcome == LINE_FAILED) {
        print_socket_error_on(target->label, route->count > 1 ? target->choice : NULL,
                              target->error);
        return;
    }
    // Where no adapter off the LAN is up, the one in the way is down: -i could not send into it.
    text_id id = target->state == SEND_NOT_THERE ? TEXT_NOT_SENT_NOT_THERE
                 : route->off_the_lan[0] != '\0' ? TEXT_NOT_SENT_ONLY_VIRTUAL
                                                  : TEXT_NOT_SENT_VIRTUAL_DOWN;
    const text_value values[] = {
        {"program", PROGRAM_NAME},
        {"interface", target->state == SEND_NOT_THERE ? target->choice : route->in_the_way},
        {"interfaces", route->off_the_lan}};
    char line[1024];
    fill_text_id(line, sizeof line, id, values, 3);
    output_text(line);
}

void report_failed_sends(sending_route *route)
{
    for (size_t i = 0; i < route->count; i++) {
        if (route->targets[i].outcome == LINE_SENT)
            continue;
        report_failed_send(route, &route->targets[i]);
        route->targets[i].outcome = LINE_SENT; // a send notes only its failures
    }
}

void sending_route_close(sending_route *route)
{
    for (size_t i = 0; i < route->count; i++)
        close_socket(route->targets[i].s);
}
