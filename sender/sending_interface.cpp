#include "sending_interface.h"

// A VPN's or a virtual adapter: no LAN of its own.
static bool virtual_adapter(const host_interface *candidate)
{
    return candidate->point_to_point;
}

// An interface on which the group's datagrams can reach other hosts of a LAN.
static bool can_carry(const host_interface *candidate)
{
    return candidate->up && candidate->multicast && !virtual_adapter(candidate);
}

int sending_interface(const host_interface *list, int count, unsigned route_index)
{
    for (int i = 0; i < count; i++)
        if (list[i].index == route_index && can_carry(&list[i]))
            return i;
    for (int i = 0; i < count; i++)
        if (list[i].default_gateway && can_carry(&list[i]) && !list[i].loopback)
            return i;
    for (int i = 0; i < count; i++)
        if (can_carry(&list[i]) && list[i].broadcast && !list[i].loopback)
            return i;
    return -1;
}

bool off_the_lan(const host_interface *candidate)
{
    return candidate->up && !candidate->loopback && virtual_adapter(candidate);
}

bool may_follow_route(const host_interface *list, int count, unsigned route_index)
{
    bool off = false;
    for (int i = 0; i < count; i++) {
        if (list[i].index == route_index && list[i].loopback)
            return true;
        off |= off_the_lan(&list[i]);
    }
    return !off;
}
