// The host's interfaces on POSIX systems: getifaddrs for their names, flags and addresses; where
// there is rtnetlink (Linux), the kernel's routing tables for the route to an address and the
// default routes, and its notices of changes.
#include "interfaces.h"
#include "clock.h"
#include "interfaces_posix.h"
#include "platform_config.h"

#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#if HAVE_RTNETLINK
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#endif
#if HAVE_ETHTOOL_DRIVER
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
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

// The interfaces that the default routes of the main table leave through, as last asked of the
// kernel: asked again only after a notice that can change them (default_routes_stale), so that a
// look does not read the whole routing table, however large, while they stay as they were.
static struct {
    unsigned *index;
    int count, room;
} defaults;
static bool defaults_known;

static void note_default_route(struct rtmsg *route, int size, void *)
{
    if (route->rtm_dst_len != 0 || route->rtm_table != RT_TABLE_MAIN ||
        route->rtm_type != RTN_UNICAST)
        return;
    unsigned index = route_output(route, size);
    if (index == 0)
        return;
    if (defaults.count == defaults.room) {
        int room = defaults.room > 0 ? 2 * defaults.room : 8;
        void *grown = realloc(defaults.index, (size_t)room * sizeof *defaults.index);
        if (grown == NULL) {
            defaults_known = false; // asked again at the next look
            return;
        }
        defaults.index = (unsigned *)grown;
        defaults.room = room;
    }
    defaults.index[defaults.count++] = index;
}

static int changes = -1; // the kernel's notices, or -1

// The default routes may have changed: a route notice for one, a link's or an address's (the
// kernel drops their routes with them without a notice of each), or notices lost.
static void default_routes_stale(void)
{
    defaults_known = false;
}

// Marks each listed interface that a default route of the main table leaves through.
static void mark_default_routes(host_interfaces *list)
{
    if (!defaults_known) {
        struct {
            struct nlmsghdr header;
            struct rtmsg route;
        } request;
        memset(&request, 0, sizeof request);
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_GETROUTE;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.route.rtm_family = AF_INET;
        defaults.count = 0;
        defaults_known = true; // unless note_default_route runs out of memory
        bool asked = ask_routes(&request.header, note_default_route, NULL);
        // Known from now on only where the notices tell of each change.
        defaults_known = defaults_known && asked && changes >= 0;
    }
    for (int i = 0; i < list->count; i++)
        for (int d = 0; d < defaults.count; d++)
            list->on[i].default_gateway |= list->on[i].index == defaults.index[d];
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

static int changes = -1; // no notices here
#endif

#if HAVE_ETHTOOL_DRIVER
// Whether the interface is a TUN or TAP device, those that have tun_flags in sysfs: its driver is
// the tun driver. Asked of the driver, not read in sysfs, which shows the devices of the network
// namespace that mounted it, not always the caller's. s: any socket, for the question.
static bool is_tun_tap(int s, const char *name)
{
    struct ethtool_drvinfo driver;
    memset(&driver, 0, sizeof driver);
    driver.cmd = ETHTOOL_GDRVINFO;
    struct ifreq request;
    memset(&request, 0, sizeof request);
    size_t length = strlen(name);
    if (s < 0 || length >= sizeof request.ifr_name)
        return false;
    memcpy(request.ifr_name, name, length);
    request.ifr_data = (char *)&driver;
    return ioctl(s, SIOCETHTOOL, &request) == 0 && strcmp(driver.driver, "tun") == 0;
}
#else
static bool is_tun_tap(int, const char *)
{
    return false;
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
// asking: any socket, for is_tun_tap.
static void add_interface(host_interfaces *list, const struct ifaddrs *a, bool with_address,
                          int asking)
{
    host_interface *entry = &list->on[list->count];
    entry->index = index_of(a->ifa_name, entry->name, sizeof entry->name);
    if (entry->index == 0 || listed_already(list, entry->index))
        return;
    if (with_address)
        entry->address = ((struct sockaddr_in *)a->ifa_addr)->sin_addr;
    else
        entry->address.s_addr = htonl(INADDR_ANY);
    entry->identity = 0; // the index tells a link made again
    unsigned flags = a->ifa_flags;
    // Up as the system's tools say it: switched on, and with a carrier.
    entry->up = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
    entry->multicast = (flags & IFF_MULTICAST) != 0;
    entry->loopback = (flags & IFF_LOOPBACK) != 0;
    entry->point_to_point = (flags & IFF_POINTOPOINT) != 0;
    entry->broadcast = (flags & IFF_BROADCAST) != 0;
    entry->default_gateway = false;
    entry->tun_tap = is_tun_tap(asking, entry->name);
    entry->type = 0;
    entry->hardware = HARDWARE_NOT_TOLD;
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
    int asking = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (struct ifaddrs *a = all; a != NULL; a = a->ifa_next)
        if (has_ipv4_address(a))
            add_interface(list, a, true, asking);
    // An interface without an IPv4 address shows in entries of other kinds (its link, an IPv6
    // address) or in one without an address.
    for (struct ifaddrs *a = all; a != NULL && without_address_too; a = a->ifa_next)
        if (!has_ipv4_address(a))
            add_interface(list, a, false, asking);
    if (asking >= 0)
        close(asking);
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

// When the interfaces are to be looked at next (clock_microseconds); 0 while nothing waits.
static unsigned long long look_due;

// Where no notices come, a look every this often.
enum { LOOK_EVERY_MICROSECONDS = 2000000 };

bool watch_interface_changes(void)
{
    look_due = 0;
#if HAVE_RTNETLINK
    changes = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    struct sockaddr_nl local;
    memset(&local, 0, sizeof local);
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (changes >= 0 && bind(changes, (struct sockaddr *)&local, sizeof local) != 0) {
        close(changes);
        changes = -1;
    }
    if (changes >= 0)
        return true;
#endif
    look_due = clock_microseconds() + LOOK_EVERY_MICROSECONDS;
    return false;
}

int interface_changes_wakeup(void)
{
    return changes;
}

int interface_changes_timeout(void)
{
    if (look_due == 0)
        return -1;
    unsigned long long now = clock_microseconds();
    return now >= look_due ? 0 : (int)((look_due - now + 999) / 1000);
}

#if HAVE_RTNETLINK
// Whether a notice tells of a change that can move where the programs send or listen: a link's or
// an IPv4 address's, or a route's that can move the group's (route_may_move_groups). One that can
// change the default routes makes them stale.
static bool notice_matters(const struct nlmsghdr *notice)
{
    if (notice->nlmsg_type != RTM_NEWROUTE && notice->nlmsg_type != RTM_DELROUTE) {
        default_routes_stale();
        return true;
    }
    const struct rtmsg *route = (const struct rtmsg *)NLMSG_DATA(notice);
    int size = (int)RTM_PAYLOAD(notice);
    if (size < 0 || route->rtm_family != AF_INET)
        return false;
    if (route->rtm_dst_len == 0)
        default_routes_stale();
    struct in_addr destination;
    destination.s_addr = htonl(INADDR_ANY);
    for (const struct rtattr *a = RTM_RTA(route); RTA_OK(a, size); a = RTA_NEXT(a, size))
        if (a->rta_type == RTA_DST && RTA_PAYLOAD(a) >= sizeof destination)
            memcpy(&destination, RTA_DATA(a), sizeof destination);
    return route_may_move_groups(ntohl(destination.s_addr), route->rtm_dst_len);
}
#endif

// Takes every notice that has come; true when one of them matters (notice_matters).
static bool take_notices(void)
{
    bool matters = false;
#if HAVE_RTNETLINK
    alignas(struct nlmsghdr) static char notices[8192];
    while (changes >= 0) {
        ssize_t got = recv(changes, notices, sizeof notices, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        // A queue that overflowed (ENOBUFS) has lost notices that may have mattered.
        if (got < 0 && errno == ENOBUFS) {
            default_routes_stale();
            matters = true;
            continue;
        }
        if (got <= 0)
            break;
        unsigned left = (unsigned)got;
        for (struct nlmsghdr *h = (struct nlmsghdr *)notices; NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left))
            matters |= notice_matters(h);
    }
#endif
    return matters;
}

void take_interface_changes(void)
{
    // The first notice of a burst sets the time of the look; the rest fall within it.
    if (take_notices() && look_due == 0)
        look_due = clock_microseconds() + INTERFACES_SETTLE_MS * 1000ull;
}

bool interface_look_due(void)
{
    if (look_due == 0 || clock_microseconds() < look_due)
        return false;
    look_due = changes < 0 ? clock_microseconds() + LOOK_EVERY_MICROSECONDS : 0;
    return true;
}

bool interface_look_due_under_stream(void)
{
    enum : unsigned long long { NOTICES_EVERY_MICROSECONDS = 500000 };
    static unsigned long long notices_due;
    unsigned long long now = clock_microseconds();
    if (changes >= 0 && now >= notices_due) {
        notices_due = now + NOTICES_EVERY_MICROSECONDS;
        take_interface_changes();
    }
    return interface_look_due();
}

bool interface_changes_due(void)
{
    if (changes >= 0)
        return take_notices();
    static unsigned long long last_due;
    static bool looked;
    unsigned long long now = clock_microseconds();
    if (looked && now - last_due < LOOK_EVERY_MICROSECONDS)
        return false;
    looked = true;
    last_due = now;
    return true;
}

bool interface_changes_all_told(void)
{
    return changes >= 0;
}

bool interface_names_match(const char *a, const char *b)
{
    return strcmp(a, b) == 0;
}
