// The host's interfaces on POSIX systems: getifaddrs for their names, flags and addresses; where
// there is rtnetlink (Linux), the kernel's routing tables for the route to an address and the
// default routes, and its notices of changes.
#include "interfaces.h"
#include "interfaces_posix.h"
#include "clock.h"
#include "platform_config.h"

#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#if HAVE_RTNETLINK
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#endif

// The index of the interface that an entry of getifaddrs names; an address label such as
// "eth0:1" names its interface before the colon.
static unsigned index_of(const char *name, char *interface_name, size_t size)
{
    snprintf(interface_name, size, "%s", name);
    unsigned index = if_nametoindex(interface_name);
    char *colon = strchr(interface_name, ':');
    if (index == 0 && colon != NULL) {
        *colon = '\0';
        index = if_nametoindex(interface_name);
    }
    return index;
}

#if HAVE_RTNETLINK
// Asks the kernel one routing question (request, of request->nlmsg_len bytes) and hands each
// route of the answer to seen, until the answer ends. False when the question could not be asked.
static bool ask_routes(struct nlmsghdr *request, void (*seen)(struct rtmsg *, int, void *),
                       void *context)
{
    int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0)
        return false;
    struct sockaddr_nl kernel;
    memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    bool done = sendto(s, request, request->nlmsg_len, 0, (struct sockaddr *)&kernel,
                       sizeof kernel) == (ssize_t)request->nlmsg_len;
    bool dump = (request->nlmsg_flags & NLM_F_DUMP) != 0;
    alignas(struct nlmsghdr) static char answer[32768];
    while (done) {
        ssize_t got = recv(s, answer, sizeof answer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        unsigned left = (unsigned)got; // NLMSG_OK compares it with the header's unsigned length
        for (struct nlmsghdr *h = (struct nlmsghdr *)answer; NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = false;
                break;
            }
            if (h->nlmsg_type == RTM_NEWROUTE)
                seen((struct rtmsg *)NLMSG_DATA(h), (int)RTM_PAYLOAD(h), context);
        }
        if (!dump)
            break; // a single answer comes in one message
    }
    close(s);
    return true;
}

// The interface that a route leaves through (its output interface), 0 where it names none.
static unsigned route_output(struct rtmsg *route, int size)
{
    unsigned index = 0;
    for (struct rtattr *a = RTM_RTA(route); RTA_OK(a, size); a = RTA_NEXT(a, size))
        if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int))
            memcpy(&index, RTA_DATA(a), sizeof index);
    return index;
}

static void note_route(struct rtmsg *route, int size, void *context)
{
    *(unsigned *)context = route_output(route, size);
}

unsigned route_interface(struct in_addr address)
{
    struct {
        struct nlmsghdr header;
        struct rtmsg route;
        char attributes[RTA_SPACE(sizeof(struct in_addr))];
    } request;
    memset(&request, 0, sizeof request);
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    struct rtattr *destination = (struct rtattr *)request.attributes;
    destination->rta_type = RTA_DST;
    destination->rta_len = RTA_LENGTH(sizeof address);
    memcpy(RTA_DATA(destination), &address, sizeof address);
    unsigned index = 0;
    ask_routes(&request.header, note_route, &index);
    return index;
}

// Marks each listed interface that a default route of the main table leaves through.
static void note_default_route(struct rtmsg *route, int size, void *context)
{
    host_interfaces *list = (host_interfaces *)context;
    if (route->rtm_dst_len != 0 || route->rtm_table != RT_TABLE_MAIN ||
        route->rtm_type != RTN_UNICAST)
        return;
    unsigned index = route_output(route, size);
    for (int i = 0; i < list->count; i++)
        list->on[i].default_gateway |= index != 0 && list->on[i].index == index;
}

static void mark_default_routes(host_interfaces *list)
{
    struct {
        struct nlmsghdr header;
        struct rtmsg route;
    } request;
    memset(&request, 0, sizeof request);
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.route.rtm_family = AF_INET;
    ask_routes(&request.header, note_default_route, list);
}
#else
// Elsewhere the route is the one a connected socket is given: its local address names the
// interface. Connecting a datagram socket sends nothing.
unsigned route_interface(struct in_addr address)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return 0;
    struct sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    peer.sin_addr = address;
    struct sockaddr_in local;
    socklen_t length = sizeof local;
    bool routed = connect(s, (struct sockaddr *)&peer, sizeof peer) == 0 &&
                  getsockname(s, (struct sockaddr *)&local, &length) == 0;
    close(s);
    if (!routed)
        return 0;
    struct ifaddrs *all;
    if (getifaddrs(&all) != 0)
        return 0;
    unsigned index = 0;
    char name[INTERFACE_NAME_MAX];
    for (struct ifaddrs *a = all; a != NULL && index == 0; a = a->ifa_next)
        if (a->ifa_addr != NULL && a->ifa_addr->sa_family == AF_INET &&
            ((struct sockaddr_in *)a->ifa_addr)->sin_addr.s_addr == local.sin_addr.s_addr)
            index = index_of(a->ifa_name, name, sizeof name);
    freeifaddrs(all);
    return index;
}

static void mark_default_routes(host_interfaces *)
{
    // not known here
}
#endif

const char LIST_INTERFACES_CALL[] = "getifaddrs()";

static bool listed_already(const host_interfaces *list, unsigned index)
{
    for (int i = 0; i < list->count; i++)
        if (list->on[i].index == index)
            return true;
    return false;
}

// Adds the interface of an entry of getifaddrs, with the entry's IPv4 address or with none, where
// it is not listed yet: an interface is listed once, with its first address.
static void add_interface(host_interfaces *list, const struct ifaddrs *a, bool with_address)
{
    host_interface *entry = &list->on[list->count];
    entry->index = index_of(a->ifa_name, entry->name, sizeof entry->name);
    if (entry->index == 0 || listed_already(list, entry->index))
        return;
    if (with_address)
        entry->address = ((struct sockaddr_in *)a->ifa_addr)->sin_addr;
    else
        entry->address.s_addr = htonl(INADDR_ANY);
    unsigned flags = a->ifa_flags;
    // Up as the system's tools say it: switched on, and with a carrier.
    entry->up = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
    entry->multicast = (flags & IFF_MULTICAST) != 0;
    entry->loopback = (flags & IFF_LOOPBACK) != 0;
    entry->point_to_point = (flags & IFF_POINTOPOINT) != 0;
    entry->broadcast = (flags & IFF_BROADCAST) != 0;
    entry->default_gateway = false;
    list->count++;
}

static bool has_ipv4_address(const struct ifaddrs *a)
{
    return a->ifa_addr != NULL && a->ifa_addr->sa_family == AF_INET;
}

static int list_interfaces(host_interfaces *list, int *error, bool without_address_too)
{
    struct ifaddrs *all;
    if (getifaddrs(&all) != 0) {
        *error = errno;
        return -1;
    }
    int entries = 0; // at least one for each interface
    for (struct ifaddrs *a = all; a != NULL; a = a->ifa_next)
        entries++;
    list->count = 0;
    if (!room_for_interfaces(list, entries, error)) {
        freeifaddrs(all);
        return -1;
    }
    for (struct ifaddrs *a = all; a != NULL; a = a->ifa_next)
        if (has_ipv4_address(a))
            add_interface(list, a, true);
    // An interface without an IPv4 address shows in entries of other kinds (its link, an IPv6
    // address) or in one without an address.
    for (struct ifaddrs *a = all; a != NULL && without_address_too; a = a->ifa_next)
        if (!has_ipv4_address(a))
            add_interface(list, a, false);
    freeifaddrs(all);
    mark_default_routes(list);
    return list->count;
}

int list_host_interfaces(host_interfaces *list, int *error)
{
    return list_interfaces(list, error, false);
}

int list_all_host_interfaces(host_interfaces *list, int *error)
{
    return list_interfaces(list, error, true);
}

// Linux takes the interface by its index (struct ip_mreqn), which stays right while the address
// changes; elsewhere by its address.
static int set_membership(SOCKET s, int option, struct in_addr group, const host_interface *on)
{
#if HAVE_RTNETLINK
    struct ip_mreqn membership;
    memset(&membership, 0, sizeof membership);
    membership.imr_multiaddr = group;
    membership.imr_address = on->address;
    membership.imr_ifindex = (int)on->index;
#else
    struct ip_mreq membership;
    memset(&membership, 0, sizeof membership);
    membership.imr_multiaddr = group;
    membership.imr_interface = on->address;
#endif
    return setsockopt(s, IPPROTO_IP, option, &membership, sizeof membership) == 0 ? 0 : errno;
}

int join_group_on(SOCKET s, struct in_addr group, const host_interface *on)
{
    int code = set_membership(s, IP_ADD_MEMBERSHIP, group, on);
    // Already a member there is joined.
    return code == EADDRINUSE ? 0 : code;
}

void leave_group_on(SOCKET s, struct in_addr group, const host_interface *on)
{
    set_membership(s, IP_DROP_MEMBERSHIP, group, on);
}

bool membership_limit_reached(int code)
{
    return code == ENOBUFS;
}

bool interface_missing(int code)
{
    return code == ENODEV || code == EADDRNOTAVAIL || code == ENXIO;
}

static int changes = -1; // the kernel's notices, or -1
static bool watched;

// While a stream never lets the receive wait, the kernel's notices are looked for at most this
// often; where there are none, the interfaces are looked at this often, stream or not.
enum : unsigned long long { NOTICES_LOOK_MICROSECONDS = 500000, LOOK_AGAIN_MICROSECONDS = 2000000 };
static unsigned long long next_look; // on clock_microseconds

static void look_later(void)
{
    next_look = clock_microseconds() +
                (changes >= 0 ? NOTICES_LOOK_MICROSECONDS : LOOK_AGAIN_MICROSECONDS);
}

bool watch_interface_changes(void)
{
    watched = true;
#if HAVE_RTNETLINK
    changes = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (changes >= 0) {
        struct sockaddr_nl local;
        memset(&local, 0, sizeof local);
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
        if (bind(changes, (struct sockaddr *)&local, sizeof local) != 0) {
            close(changes);
            changes = -1;
        }
    }
#endif
    look_later();
    return changes >= 0;
}

int interface_changes_wakeup(void)
{
    return changes;
}

int interface_changes_timeout(void)
{
    if (!watched || changes >= 0)
        return -1;
    unsigned long long now = clock_microseconds();
    return now >= next_look ? 0 : (int)((next_look - now + 999) / 1000);
}

bool interface_changes_due(void)
{
    if (!watched)
        return false;
    unsigned long long now = clock_microseconds();
    if (now < next_look)
        return false;
    if (changes < 0)
        return true;
    struct pollfd notice = {changes, POLLIN, 0};
    if (poll(&notice, 1, 0) > 0)
        return true;
    next_look = now + NOTICES_LOOK_MICROSECONDS;
    return false;
}

void take_interface_changes(void)
{
    look_later();
    // What the notices say is not needed: the interfaces are listed again. A queue that
    // overflowed (ENOBUFS) has told of a change too.
    static char notice[8192];
    while (changes >= 0) {
        ssize_t got = recv(changes, notice, sizeof notice, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EINTR && errno != ENOBUFS))
            break;
    }
}
