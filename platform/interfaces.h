// The host's network interfaces, as the channel chooses among them (interfaces_posix.cpp,
// interfaces_windows.cpp).
#pragma once

#include <errno.h>
#include <stdlib.h>

#include "sockets.h"

enum { INTERFACE_NAME_MAX = 256 };

// One interface that has an IPv4 address; its first such address where it has several.
struct host_interface {
    unsigned index;                // the system's interface index; never 0
    struct in_addr address;
    char name[INTERFACE_NAME_MAX]; // as the system's own tools show it (ip, ipconfig), in the
                                   // console's character set
    bool up;
    bool multicast;      // can carry multicast
    bool loopback;
    bool point_to_point; // a tunnel, such as a VPN's
    bool broadcast;
    bool default_gateway; // a default route leaves through it
};

// A list of interfaces that grows as the host needs: its owner keeps it from one listing to the
// next, so that a listing allocates only where the host has more interfaces than ever before.
// Starts zeroed; on[0] to on[count - 1] are listed.
struct host_interfaces {
    host_interface *on;
    int count;
    int room;
};

#ifdef _WIN32
enum { INTERFACES_NO_MEMORY = WSA_NOT_ENOUGH_MEMORY };
#else
enum { INTERFACES_NO_MEMORY = ENOMEM };
#endif

// Makes room in *items (room for *room of them; NULL and 0 at first) for at least count, keeping
// those there; false, with the system's code for it in *error, where memory runs out.
template <typename T> inline bool make_room(T **items, int *room, int count, int *error)
{
    if (count <= *room)
        return true;
    int grown_room = *room > 0 ? *room : 16;
    while (grown_room < count)
        grown_room *= 2;
    void *grown = realloc(*items, (size_t)grown_room * sizeof **items);
    if (grown == NULL) {
        *error = INTERFACES_NO_MEMORY;
        return false;
    }
    *items = (T *)grown;
    *room = grown_room;
    return true;
}

inline bool room_for_interfaces(host_interfaces *list, int count, int *error)
{
    return make_room(&list->on, &list->room, count, error);
}

// The label of list_host_interfaces's failure: the system's call that failed.
extern const char LIST_INTERFACES_CALL[];

// Lists into list the host's interfaces that have an IPv4 address and returns how many (also in
// list->count), or -1 with the system's error code in *error.
int list_host_interfaces(host_interfaces *list, int *error);

// As list_host_interfaces, with the interfaces that have no IPv4 address (yet) as well, after
// those that have: their address is 0.0.0.0.
int list_all_host_interfaces(host_interfaces *list, int *error);

// The index of the interface through which the system's routes send to address; 0 where none.
unsigned route_interface(struct in_addr address);

// Joins the group on the interface (already joined there is no failure), or leaves it there; 0
// or the system's error code. A leave where the interface or its address has gone fails, and
// needs nothing more: the system dropped the membership with it.
int join_group_on(SOCKET s, struct in_addr group, const host_interface *on);
void leave_group_on(SOCKET s, struct in_addr group, const host_interface *on);

// Whether a join failed because the socket holds as many memberships as the system lets one
// socket hold (Linux's net.ipv4.igmp_max_memberships, also under Wine): another socket can hold
// more.
bool membership_limit_reached(int code);

// Whether a join failed because the interface is not there (any more): it went away after it was
// listed, or lost its address.
bool interface_missing(int code);

// From now on, receive_datagram returns RECEIVE_INTERFACES_CHANGED when the host's interfaces,
// their addresses or routes may have changed: on the system's notice where it gives one, and at
// most 2 seconds after the last look where it does not (Wine), so that a caller that lists the
// interfaces again then sees every change; a stream of datagrams holds neither off. Nothing of
// this costs a system call per datagram. False when the system's notice cannot be had: the look
// every 2 seconds serves then.
bool watch_interface_changes(void);
