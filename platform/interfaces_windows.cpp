// The host's interfaces on Windows, from the IP helper: the adapters as ipconfig lists them, the
// route to an address, and its notices of changes.
#include "interfaces.h"
#include "interfaces_windows.h"
#include "clock.h"

#include <iphlpapi.h>
#include <netioapi.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

// The adapter types of links to one other end: dial-up and PPP links, IP-in-IP tunnels.
static bool is_point_to_point(IFTYPE type)
{
    return type == IF_TYPE_PPP || type == IF_TYPE_TUNNEL;
}

// Whether the system says the adapter of index is hardware, from its table of adapters (NULL
// where that could not be had).
static adapter_hardware hardware_of(const MIB_IF_TABLE2 *table, NET_IFINDEX index)
{
    for (ULONG i = 0; table != NULL && i < table->NumEntries; i++)
        if (table->Table[i].InterfaceIndex == index)
            return table->Table[i].InterfaceAndOperStatusFlags.HardwareInterface ? HARDWARE
                                                                                  : NOT_HARDWARE;
    return HARDWARE_NOT_TOLD;
}

// The adapter's name as ipconfig shows it, in the console's code page (the one console_start
// reads). A character the page lacks becomes '?'; a name too long for the room is cut.
static void friendly_name(const wchar_t *name, char *out, int room)
{
    UINT page = GetConsoleOutputCP() == CP_UTF8 ? CP_UTF8 : 949;
    int units = (int)wcslen(name);
    int length = 0;
    while (units > 0 &&
           (length = WideCharToMultiByte(page, 0, name, units, out, room - 1, NULL, NULL)) <= 0)
        units--;
    out[length > 0 ? length : 0] = '\0';
}

const char LIST_INTERFACES_CALL[] = "GetAdaptersAddresses()";

// The adapter's first IPv4 address; NULL where it has none.
static const SOCKET_ADDRESS *ipv4_address(const IP_ADAPTER_ADDRESSES *a)
{
    for (IP_ADAPTER_UNICAST_ADDRESS *u = a->FirstUnicastAddress; u != NULL; u = u->Next)
        if (u->Address.lpSockaddr != NULL && u->Address.lpSockaddr->sa_family == AF_INET)
            return &u->Address;
    return NULL;
}

// table: the system's table of adapters, for their hardware flag (NULL where it could not be had).
static void add_adapter(host_interfaces *list, const IP_ADAPTER_ADDRESSES *a,
                        const SOCKET_ADDRESS *address, const MIB_IF_TABLE2 *table)
{
    host_interface *entry = &list->on[list->count++];
    entry->index = a->IfIndex;
    entry->identity = a->Luid.Value;
    if (address != NULL)
        entry->address = ((const struct sockaddr_in *)address->lpSockaddr)->sin_addr;
    else
        entry->address.s_addr = htonl(INADDR_ANY);
    friendly_name(a->FriendlyName, entry->name, (int)sizeof entry->name);
    entry->up = a->OperStatus == IfOperStatusUp;
    entry->multicast = (a->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
    entry->loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    entry->point_to_point = is_point_to_point(a->IfType);
    entry->broadcast = !entry->loopback && !entry->point_to_point;
    entry->default_gateway = a->FirstGatewayAddress != NULL;
    entry->tun_tap = false;
    entry->type = a->IfType;
    entry->hardware = hardware_of(table, a->IfIndex);
}

static int list_interfaces(host_interfaces *list, int *error, bool without_address_too)
{
    ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                  GAA_FLAG_INCLUDE_GATEWAYS;
    ULONG size = 16384;
    IP_ADAPTER_ADDRESSES *adapters = NULL;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the call that sizes it and the one that fills it: a few tries.
    for (int tries = 0; tries < 4 && status == ERROR_BUFFER_OVERFLOW; tries++) {
        free(adapters);
        adapters = (IP_ADAPTER_ADDRESSES *)malloc(size);
        if (adapters == NULL) {
            *error = ERROR_NOT_ENOUGH_MEMORY;
            return -1;
        }
        status = GetAdaptersAddresses(AF_INET, flags, NULL, adapters, &size);
    }
    list->count = 0;
    if (status == ERROR_NO_DATA) {
        free(adapters);
        return 0;
    }
    if (status != NO_ERROR) {
        free(adapters);
        *error = (int)status;
        return -1;
    }
    int count = 0;
    for (IP_ADAPTER_ADDRESSES *a = adapters; a != NULL; a = a->Next)
        count++;
    if (!room_for_interfaces(list, count, error)) {
        free(adapters);
        return -1;
    }
    MIB_IF_TABLE2 *table = NULL;
    if (GetIfTable2(&table) != NO_ERROR)
        table = NULL;
    for (IP_ADAPTER_ADDRESSES *a = adapters; a != NULL; a = a->Next)
        if (a->IfIndex != 0 && ipv4_address(a) != NULL)
            add_adapter(list, a, ipv4_address(a), table);
    for (IP_ADAPTER_ADDRESSES *a = adapters; a != NULL && without_address_too; a = a->Next)
        if (a->IfIndex != 0 && ipv4_address(a) == NULL)
            add_adapter(list, a, NULL, table);
    if (table != NULL)
        FreeMibTable(table);
    free(adapters);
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

unsigned route_interface(struct in_addr address)
{
    DWORD index = 0;
    if (GetBestInterface(address.s_addr, &index) != NO_ERROR)
        return 0;
    return (unsigned)index;
}

// By the interface's address, which Windows and Wine both take.
int join_group_on(SOCKET s, struct in_addr group, const host_interface *on)
{
    struct ip_mreq membership;
    memset(&membership, 0, sizeof membership);
    membership.imr_multiaddr = group;
    membership.imr_interface = on->address;
    // Already a member there is joined.
    if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char *)&membership,
                   sizeof membership) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEADDRINUSE)
        return WSAGetLastError();
    return 0;
}

void leave_group_on(SOCKET s, struct in_addr group, const host_interface *on)
{
    struct ip_mreq membership;
    memset(&membership, 0, sizeof membership);
    membership.imr_multiaddr = group;
    membership.imr_interface = on->address;
    setsockopt(s, IPPROTO_IP, IP_DROP_MEMBERSHIP, (const char *)&membership, sizeof membership);
}

// Wine passes Linux's limit (ENOBUFS) on as WSAEINVAL, the code it gives a missing interface
// too: only a socket that holds no membership tells them apart, by refusing as well.
bool membership_limit_reached(int code)
{
    return code == WSAENOBUFS || code == WSAEINVAL;
}

// Wine passes Linux's "no such device" on as WSAEINVAL.
bool interface_missing(int code)
{
    return code == WSAEADDRNOTAVAIL || code == WSAEINVAL;
}

static HANDLE changed;

HANDLE interface_change_event(void)
{
    return changed;
}

enum : unsigned long long {
    NOTICES_LOOK_MICROSECONDS = 500000,
    LOOK_AGAIN_MICROSECONDS = INTERFACES_LOOK_AGAIN_MS * 1000ull
};
static unsigned long long next_look, next_notices_look; // on clock_microseconds

DWORD interface_changes_timeout(void)
{
    unsigned long long now = clock_microseconds();
    return now >= next_look ? 0 : (DWORD)((next_look - now + 999) / 1000);
}

bool interface_look_due_under_stream(void)
{
    if (changed == NULL)
        return false;
    unsigned long long now = clock_microseconds();
    if (now >= next_look)
        return true;
    if (now < next_notices_look)
        return false;
    next_notices_look = now + NOTICES_LOOK_MICROSECONDS;
    return WaitForSingleObject(changed, 0) == WAIT_OBJECT_0;
}

void take_interface_changes(void)
{
    unsigned long long now = clock_microseconds();
    next_look = now + LOOK_AGAIN_MICROSECONDS;
    next_notices_look = now + NOTICES_LOOK_MICROSECONDS;
    ResetEvent(changed);
}

static VOID NETIOAPI_API_ interface_changed(PVOID, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE)
{
    SetEvent(changed);
}

static VOID NETIOAPI_API_ address_changed(PVOID, PMIB_UNICASTIPADDRESS_ROW,
                                          MIB_NOTIFICATION_TYPE)
{
    SetEvent(changed);
}

// Only a route that can move the group's is a change: the others cost nothing.
static VOID NETIOAPI_API_ route_changed(PVOID, PMIB_IPFORWARD_ROW2 route, MIB_NOTIFICATION_TYPE)
{
    if (route != NULL && route->DestinationPrefix.Prefix.si_family == AF_INET &&
        !route_may_move_groups(ntohl(route->DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr),
                               route->DestinationPrefix.PrefixLength))
        return;
    SetEvent(changed);
}

bool watch_interface_changes(void)
{
    changed = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (changed == NULL)
        return false;
    take_interface_changes();
    HANDLE interfaces = NULL, addresses = NULL, routes = NULL;
    // Without the routes' notices, a route that moves is seen at the next look.
    NotifyRouteChange2(AF_INET, route_changed, NULL, FALSE, &routes);
    return NotifyIpInterfaceChange(AF_INET, interface_changed, NULL, FALSE, &interfaces) ==
               NO_ERROR &&
           NotifyUnicastIpAddressChange(AF_INET, address_changed, NULL, FALSE, &addresses) ==
               NO_ERROR;
}

bool interface_changes_due(void)
{
    // The notices may never come (Wine takes the requests and gives none): a look every 2 s too.
    static ULONGLONG last_due;
    static bool looked;
    ULONGLONG now = GetTickCount64();
    bool told = changed != NULL && WaitForSingleObject(changed, 0) == WAIT_OBJECT_0;
    if (!told && looked && now - last_due < INTERFACES_LOOK_AGAIN_MS)
        return false;
    looked = true;
    last_due = now;
    return true;
}

bool interface_changes_all_told(void)
{
    return false;
}

bool interface_names_match(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? (char)(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}
