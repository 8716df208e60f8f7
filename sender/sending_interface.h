// Which of the host's interfaces the group's datagrams leave through, chosen so that they reach a
// LAN: the route the system picks for the group may lead into a VPN's tunnel or a virtual adapter.
#pragma once

#include "interfaces.h"

// The interface the system's route picks (route_index) when it is up, can carry multicast and is
// no VPN's or other virtual adapter (virtual_adapter); otherwise the first of the same kind that holds a default gateway;
// else the first that is up, can carry multicast, broadcasts and is not loopback. Returns its
// place in list, or -1 when none of them is there: then the datagrams go where the route leads.
int sending_interface(const host_interface *list, int count, unsigned route_index);
