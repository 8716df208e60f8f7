#include "sending_interface.h"

// An interface on which the group's datagrams can reach other hosts at all.
static bool can_carry(const host_interface *candidate)
{
    return candidate->up && candidate->multicast && !candidate->point_to_point;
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
