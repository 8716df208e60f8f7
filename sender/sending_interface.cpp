#include "sending_interface.h"

#include "virtual_adapter.h"

// An interface on which the group's datagrams can reach the hosts of a LAN.
static bool can_carry(const host_interface *list, int count, int i)
{
    return list[i].up && list[i].multicast && !virtual_adapter(&list[i], list, count);
}

int sending_interface(const host_interface *list, int count, unsigned route_index)
{
    for (int i = 0; i < count; i++)
        if (list[i].index == route_index && can_carry(list, count, i))
            return i;
    for (int i = 0; i < count; i++)
        if (list[i].default_gateway && can_carry(list, count, i) && !list[i].loopback)
            return i;
    for (int i = 0; i < count; i++)
        if (can_carry(list, count, i) && list[i].broadcast && !list[i].loopback)
            return i;
    return -1;
}

bool off_the_lan(const host_interface *list, int count, int i)
{
    return list[i].up && !list[i].loopback && virtual_adapter(&list[i], list, count);
}

int adapter_in_the_way(const host_interface *list, int count, unsigned route_index)
{
    for (int i = 0; i < count; i++)
        if (off_the_lan(list, count, i))
            return i;
    // A VPN's adapter that holds the route, up or not, is no way to the LAN either.
    for (int i = 0; i < count; i++)
        if (list[i].index == route_index && virtual_adapter(&list[i], list, count))
            return i;
    return -1;
}

bool may_follow_route(const host_interface *list, int count, unsigned route_index)
{
    for (int i = 0; i < count; i++)
        if (list[i].index == route_index && list[i].loopback)
            return true;
    return adapter_in_the_way(list, count, route_index) < 0;
}
