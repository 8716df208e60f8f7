// The host's network interfaces, as the channel chooses among them (interfaces_posix.cpp,
// interfaces_windows.cpp).
#pragma once

#include <errno.h>
#include <stdlib.h>

#include "sockets.h"

enum { INTERFACE_NAME_MAX = 256 };

// Adapter types as Windows reports them (IfType, the numbers of IANA's ifType).
enum {
    ADAPTER_TYPE_OTHER = 1,
    ADAPTER_TYPE_ETHERNET = 6,
    ADAPTER_TYPE_PPP = 23,
    ADAPTER_TYPE_LOOPBACK = 24,
    ADAPTER_TYPE_PROP_VIRTUAL = 53,
    ADAPTER_TYPE_WIFI = 71,
    ADAPTER_TYPE_TUNNEL = 131,
};

// Whether the system says the adapter is a piece of hardware.
enum adapter_hardware { HARDWARE_NOT_TOLD, HARDWARE, NOT_HARDWARE };

// One interface that has an IPv4 address; its first such address where it has several.
struct host_interface {
    unsigned index;                // the system's interface index; never 0
    unsigned long long identity;   // Windows: the adapter's LUID, which an adapter removed and
                                   // made again changes, even where its index stays; 0 elsewhere
    struct in_addr address;
    char name[INTERFACE_NAME_MAX]; // as the system's own tools show it (ip, ipconfig), in the
                                   // console's character set
    bool up;
    bool multicast;      // can carry multicast
    bool loopback;
    bool point_to_point; // a tunnel, such as a VPN's
    bool broadcast;
    bool default_gateway; // a default route leaves through it
    // What else the system tells of the adapter's kind, as it tells it; virtual_adapter
    // (common/virtual_adapter.h) reads them.
    bool tun_tap;         // Linux: a TUN or TAP device (the tun driver's, with tun_flags in sysfs)
    unsigned type;        // Windows: the adapter's IfType, an ADAPTER_TYPE_; 0 where not told
    adapter_hardware hardware; // Windows: MIB_IF_ROW2's HardwareInterface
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
// their addresses or the routes that can move the group's may have changed: on the system's
// notices where it gives them, once a burst of them has passed (INTERFACES_SETTLE_MS after the
// first), and every 2 seconds where it does not (Wine), so that a caller that lists the
// interfaces again then sees every change; a stream of datagrams that never lets it wait holds
// neither off. Nothing of this costs a system call per datagram, nor does a change of a route that
// cannot move the group's cost anything. False when the system's notice cannot be had: the look
// every 2 seconds serves then.
bool watch_interface_changes(void);
enum { INTERFACES_SETTLE_MS = 100 };

// Whether a change of the route to destination/length (host byte order) can move the route of a
// multicast group: its prefix and the multicast range 224.0.0.0/4 overlap. The default route and
// a VPN's half route 128.0.0.0/1 can; a route to a unicast network cannot.
inline bool route_may_move_groups(unsigned long destination, unsigned length)
{
    unsigned shorter = length < 4 ? length : 4;
    unsigned long mask = shorter == 0 ? 0 : 0xFFFFFFFFul << (32 - shorter) & 0xFFFFFFFFul;
    return ((destination ^ 0xE0000000ul) & mask) == 0;
}

// For a program that does not wait in receive_datagram (the sender, between two reads of its
// input): without waiting, whether the interfaces are to be listed again. True when the system
// told of a change that can move where it sends since the last call (its notices are taken), and, where it may not tell of
// every change (Wine gives none; some systems have no notices), once at least 2 seconds have
// passed since the last true. Costs one system call at most where notices come.
bool interface_changes_due(void);

// Whether the system's notices tell of every change as it happens (Linux's), so that a caller
// that has seen none may take it that nothing changed; false where a look is the only way to
// know (Windows, whose notices Wine never gives; systems without notices).
bool interface_changes_all_told(void);

// Whether two interface names are one, as the system compares them: Windows without regard to the
// case of ASCII letters, POSIX systems byte for byte.
bool interface_names_match(const char *a, const char *b);
