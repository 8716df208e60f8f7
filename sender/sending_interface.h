// Which of the host's interfaces the group's datagrams leave through, chosen so that they reach a
// LAN: the route the system picks for the group may lead into a VPN's tunnel or a virtual adapter.
#pragma once

#include "interfaces.h"

// The interface the system's route picks (route_index) when it is up, can carry multicast and is
// no VPN's or other virtual adapter (virtual_adapter); otherwise the first of the same kind that
// holds a default gateway; else the first that is up, can carry multicast, broadcasts and is not
// loopback. Returns its place in list, or -1 when none of them is there (see may_follow_route).
int sending_interface(const host_interface *list, int count, unsigned route_index);

// Whether list[i] is up but no LAN's: a VPN's tunnel or a virtual adapter, which the sender
// sends into only where -i names it.
bool off_the_lan(const host_interface *list, int count, int i);

// The adapter that keeps the datagrams from the route, where sending_interface found none: the
// first that is up off the LAN, which -i can send into; else a VPN's or virtual adapter that
// holds the route and is down. Its place in list, or -1 where there is none.
int adapter_in_the_way(const host_interface *list, int count, unsigned route_index);

// Where sending_interface found none: whether the datagrams may go where the system's route
// leads. They may where it leads to loopback (the group routed there on purpose) or where no
// adapter is in the way (then nothing else could carry them).
bool may_follow_route(const host_interface *list, int count, unsigned route_index);
