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

static bool arrival_times;

void receive_arrival_times(void)
{
    arrival_times = true;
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
    if (arrival_times)
        ask_for_arrival_time(s);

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

// The membership in set for the interface, NULL where it has none.
static const membership *membership_of(const listening_set *set, const host_interface *on)
{
    for (int i = 0; i < set->count; i++)
        if (same_membership(on, &set->memberships[i].on))
            return &set->memberships[i];
    return NULL;
}

static bool listed(const host_interface *on, const host_interface *list, int count)
{
    for (int i = 0; i < count; i++)
        if (same_membership(on, &list[i]))
            return true;
    return false;
}

// The order of new joins: the route's interface, then the LAN's (no VPN's or virtual adapter),
// then the rest. Of the host's interfaces (all, count of them).
static int join_rank(const host_interface *on, const host_interface *all, int count,
                     unsigned route)
{
    if (on->index == route)
        return 0;
    return on->loopback || virtual_adapter(on, all, count) ? 2 : 1;
}

bool start_listening(listening_set *set, socket_failure *failure)
{
    SOCKET s = open_receiving_socket(failure);
    if (s == INVALID_SOCKET)
        return false;
    if (!make_room(&set->sockets.at, &set->sockets_room, 1, &failure->code)) {
        close_socket(s);
        failure->label = "socket()";
        return false;
    }
    set->sockets.at[0] = s;
    set->sockets.count = 1;
    return true;
}

// During one look: for each socket, whether it refused a membership for its limit, and how many
// it holds.
struct socket_room {
    bool *full;
    int *held;
    int full_room, held_room;
};

// Joins the group on the interface through the first socket that has room for one more
// membership, and where none has, through a new socket; the place of the socket, or -1 with the
// system's code in *code. A socket that holds none and still refuses tells that the system allows
// no more: no other is opened then.
static int join_somewhere(listening_set *set, socket_room *rooms, struct in_addr group,
                          const host_interface *on, int *code)
{
    for (int k = 0; k < set->sockets.count; k++) {
        if (rooms->full[k])
            continue;
        *code = join_group_on(set->sockets.at[k], group, on);
        if (*code == 0)
            return k;
        if (!membership_limit_reached(*code))
            return -1;
        rooms->full[k] = true;
        if (rooms->held[k] == 0)
            return -1;
    }
    for (int k = 0; k < set->sockets.count; k++)
        if (rooms->held[k] == 0)
            return -1; // *code: its refusal
    int more = set->sockets.count + 1;
    socket_failure failure;
    if (!make_room(&set->sockets.at, &set->sockets_room, more, code) ||
        !make_room(&rooms->full, &rooms->full_room, more, code) ||
        !make_room(&rooms->held, &rooms->held_room, more, code))
        return -1;
    SOCKET s = open_receiving_socket(&failure);
    if (s == INVALID_SOCKET) {
        *code = failure.code;
        return -1;
    }
    int k = set->sockets.count++;
    set->sockets.at[k] = s;
    rooms->full[k] = false;
    rooms->held[k] = 0;
    *code = join_group_on(s, group, on);
    if (*code == 0)
        return k;
    rooms->full[k] = membership_limit_reached(*code);
    return -1;
}

bool follow_interfaces_listening(listening_set *set, const char *const *chosen,
                                 size_t chosen_count, interface_choice chosen_by, bool *changed,
                                 socket_failure *failure)
{
    static host_interfaces all, wanted;
    static listening_set next;
    static socket_room rooms;
    int count = list_host_interfaces(&all, &failure->code);
    failure->label = LIST_INTERFACES_CALL;
    if (count < 0 || !room_for_interfaces(&wanted, count, &failure->code) ||
        !make_room(&next.memberships, &next.room, count, &failure->code) ||
        !make_room(&rooms.full, &rooms.full_room, set->sockets.count, &failure->code) ||
        !make_room(&rooms.held, &rooms.held_room, set->sockets.count, &failure->code))
        return false;
    struct in_addr group = group_destination().sin_addr;
    unsigned route = route_interface(group);
    wanted.count = choose_listening(all.on, count, route, chosen, chosen_count, chosen_by,
                                    wanted.on);
    for (int k = 0; k < set->sockets.count; k++)
        rooms.full[k] = false, rooms.held[k] = 0;
    for (int i = 0; i < set->count; i++) {
        const membership *m = &set->memberships[i];
        if (m->socket >= 0 && !listed(&m->on, wanted.on, wanted.count))
            leave_group_on(set->sockets.at[m->socket], group, &m->on);
    }
    next.count = 0;
    for (int rank = 0; rank <= 3; rank++)
        for (int i = 0; i < wanted.count; i++) {
            const host_interface *on = &wanted.on[i];
            const membership *had = membership_of(set, on);
            bool kept = had != NULL && had->socket >= 0;
            if ((kept ? 0 : 1 + join_rank(on, all.on, count, route)) != rank)
                continue;
            membership m = {*on, -1, 0};
            // Joined again where it was: the system may have dropped the membership with an
            // interface that went and came back between two looks, which Wine shows under its
            // old index. Where it still holds it, nothing changes.
            if (kept && (m.refusal = join_group_on(set->sockets.at[had->socket], group, on)) == 0)
                m.socket = had->socket;
            else if (!kept || membership_limit_reached(m.refusal))
                m.socket = join_somewhere(set, &rooms, group, on, &m.refusal);
            if (m.socket < 0 && interface_missing(m.refusal))
                continue; // gone since it was listed: the notice of its going is on its way
            if (m.socket >= 0)
                rooms.held[m.socket]++;
            // In the order of their indexes, as wanted has them.
            int at = next.count++;
            for (; at > 0 && next.memberships[at - 1].on.index > on->index; at--)
                next.memberships[at] = next.memberships[at - 1];
            next.memberships[at] = m;
        }
    next.joined = 0;
    for (int i = 0; i < next.count; i++)
        next.joined += next.memberships[i].socket >= 0;
    // A change is what the receiver's lines would show differently: a name too.
    *changed = next.count != set->count;
    for (int i = 0; i < next.count && !*changed; i++) {
        const membership *now = &next.memberships[i], *before = &set->memberships[i];
        *changed = !same_membership(&now->on, &before->on) ||
                   strcmp(now->on.name, before->on.name) != 0 ||
                   (now->socket < 0) != (before->socket < 0) ||
                   (now->socket < 0 && now->refusal != before->refusal);
    }
    // The memberships of before are kept for the next look, to be filled anew.
    membership *before = set->memberships;
    int before_room = set->room;
    set->memberships = next.memberships;
    set->room = next.room;
    set->count = next.count;
    set->joined = next.joined;
    next.memberships = before;
    next.room = before_room;
    return true;
}
