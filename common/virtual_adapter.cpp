#include "virtual_adapter.h"

bool virtual_adapter(const host_interface *on, const host_interface *all, int count)
{
    if (on->loopback)
        return false;
    if (on->point_to_point || on->tun_tap)
        return true;
    switch (on->type) {
    case ADAPTER_TYPE_OTHER:
    case ADAPTER_TYPE_PPP:
    case ADAPTER_TYPE_PROP_VIRTUAL:
    case ADAPTER_TYPE_TUNNEL:
        return true;
    }
    if (on->hardware != NOT_HARDWARE)
        return false;
    for (int i = 0; i < count; i++)
        if (all[i].hardware == HARDWARE && all[i].address.s_addr != htonl(INADDR_ANY))
            return true;
    return false;
}
