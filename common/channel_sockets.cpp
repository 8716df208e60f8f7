#include "channel_sockets.h"

#include <string.h>

#include "channel.h"
#include "virtual_adapter.h"

// The socket's receive queue holds what arrives while the receiver cannot take it: a burst, or a
// moment in which it gets no CPU (a busy machine, a stalled terminal). The system's default holds
// only some 256 short datagrams; this asks for room for about 10,000, and the system grants what
// its limit allows. Datagrams that find the queue full are still lost, and reported as such.
enum { RECEIVE_QUEUE_BYTES = 8 << 20 };

// The failure of the call labelled label, which returned result; false then.
static bool succeeded(int result, const char *label, socket_failure *failure)
{
    if (result != SOCKET_ERROR)
        return true;
    failure->code = last_socket_error();
    failure->label = label;
    return false;
}

static SOCKET failed(SOCKET s)
{
    close_socket(s);
    return INVALID_SOCKET;
}

struct sockaddr_in group_destination(void)
{
    struct sockaddr_in group;
    memset(&group, 0, sizeof group);
    group.sin_family = AF_INET;
    group.sin_port = htons(GROUP_PORT);
    group.sin_addr.s_addr = inet_addr(GROUP_ADDRESS);
    return group;
}

static SOCKET new_socket(socket_failure *failure)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) {
        failure->code = last_socket_error();
        failure->label = "socket()";
    }
    return s;
}

SOCKET open_sending_socket(socket_failure *failure)
{
    SOCKET s = new_socket(failure);
    if (s == INVALID_SOCKET)
        return s;
    int ttl = GROUP_TTL;
    if (!succeeded(setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, (const char *)&ttl, sizeof ttl),
                   "setsockopt()", failure))
        return failed(s);
    return s;
}

SOCKET open_receiving_socket(socket_failure *failure)
{
    SOCKET s = new_socket(failure);
    if (s == INVALID_SOCKET)
        return s;
    int reuse = 1;
    if (!succeeded(setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char *)&reuse, sizeof reuse),
                   "setsockopt()", failure))
        return failed(s);
    receive_only_joined_groups(s);
    ask_for_receive_queue(s, RECEIVE_QUEUE_BYTES);
    ask_for_arrival_interface(s);

    struct sockaddr_in local = group_destination();
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!succeeded(bind(s, (const struct sockaddr *)&local, (int)sizeof local), "bind()", failure))
        return failed(s);

    return s;
}

static bool chosen_one(const host_interface *on, const char *const *chosen, size_t count,
                       interface_choice chosen_by)
{
    for (size_t i = 0; i < count; i++)
        if (chosen_by(on, chosen[i]))
            return true;
    return false;
}

// Whether the receiver, choosing by itself, listens on the interface: in the first pass where
// the group can reach the host; in the second, made when the first took none, where the route
// leads whatever the interface's kind.
static bool listened_unchosen(const host_interface *on, const host_interface *all, int count,
                              unsigned route, int pass)
{
    if (pass == 1)
        return on->index == route;
    return (on->index == route || (on->multicast && !on->loopback)) &&
           !virtual_adapter(on, all, count);
}

int choose_listening(const host_interface *all, int count, unsigned route,
                     const char *const *chosen, size_t chosen_count, interface_choice chosen_by,
                     host_interface *out)
{
    int taken = 0;
    for (int pass = 0; pass < (chosen_count > 0 ? 1 : 2) && taken == 0; pass++) {
        for (int i = 0; i < count; i++) {
            const host_interface *on = &all[i];
            bool listened = chosen_count > 0
                                ? chosen_one(on, chosen, chosen_count, chosen_by)
                                : listened_unchosen(on, all, count, route, pass);
            if (!on->up || !listened)
                continue;
            // In the order of their indexes, which the system's list need not keep (Wine's does
            // not): the receiver's line names them so.
            int at = taken++;
            for (; at > 0 && out[at - 1].index > on->index; at--)
                out[at] = out[at - 1];
            out[at] = *on;
        }
    }
    return taken;
}

static bool same_membership(const host_interface *a, const host_interface *b)
{
    return a->index == b->index && a->address.s_addr == b->address.s_addr;
}

static bool listed(const host_interface *on, const host_interface *list, int count)
{
    for (int i = 0; i < count; i++)
        if (same_membership(on, &list[i]))
            return true;
    return false;
}

bool follow_interfaces_listening(SOCKET s, listening_set *set, const char *const *chosen,
                                 size_t chosen_count, interface_choice chosen_by, bool *changed,
                                 socket_failure *failure)
{
    static host_interfaces all, wanted;
    int count = list_host_interfaces(&all, &failure->code);
    if (count < 0 || !room_for_interfaces(&wanted, count, &failure->code)) {
        failure->label = LIST_INTERFACES_CALL;
        return false;
    }
    struct in_addr group = group_destination().sin_addr;
    wanted.count = choose_listening(all.on, count, route_interface(group), chosen, chosen_count,
                                    chosen_by, wanted.on);
    const host_interfaces *had = &set->on;
    for (int i = 0; i < had->count; i++)
        if (!listed(&had->on[i], wanted.on, wanted.count))
            leave_group_on(s, group, &had->on[i]);
    int joined = 0;
    for (int i = 0; i < wanted.count; i++) {
        const host_interface *on = &wanted.on[i];
        if (!listed(on, had->on, had->count)) {
            int code = join_group_on(s, group, on);
            if (code != 0 && !interface_missing(code)) {
                failure->label = "setsockopt()";
                failure->code = code;
                return false;
            }
            if (code != 0)
                continue; // gone since it was listed: the notice of its going is on its way
        }
        wanted.on[joined++] = *on;
    }
    wanted.count = joined;
    // A change is what the receiver's line would show differently: a name too.
    *changed = wanted.count != had->count;
    for (int i = 0; i < wanted.count && !*changed; i++)
        *changed = !same_membership(&wanted.on[i], &had->on[i]) ||
                   strcmp(wanted.on[i].name, had->on[i].name) != 0;
    // The list of before is kept for the next look, to be filled anew.
    host_interfaces before = set->on;
    set->on = wanted;
    wanted = before;
    return true;
}
