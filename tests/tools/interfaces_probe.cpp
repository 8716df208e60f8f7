// Prints what the platform layer finds of the host's interfaces, one line each:
//   INDEX NAME ADDRESS up multicast loopback point_to_point broadcast default_gateway tun_tap
//   TYPE HARDWARE
// each flag as 0 or 1, the adapter's type and hardware flag as numbers (0: not told); then, for
// each address given as an argument, "route ADDRESS INDEX".
#include <stdio.h>

#include "console.h"
#include "interfaces.h"

const char PROGRAM_NAME[] = "interfaces_probe";

int main(int argc, char **argv)
{
    if (!sockets_start())
        return 1;
    static host_interfaces list;
    int error = 0;
    int count = list_host_interfaces(&list, &error);
    if (count < 0) {
        printf("error %d\n", error);
        return 1;
    }
    for (int i = 0; i < count; i++) {
        const host_interface *e = &list.on[i];
        printf("%u %s %s %d %d %d %d %d %d %d %u %d\n", e->index, e->name, inet_ntoa(e->address),
               e->up, e->multicast, e->loopback, e->point_to_point, e->broadcast,
               e->default_gateway, e->tun_tap, e->type, (int)e->hardware);
    }
    for (int i = 1; i < argc; i++) {
        struct in_addr address;
        address.s_addr = inet_addr(argv[i]);
        printf("route %s %u\n", argv[i], route_interface(address));
    }
    fflush(stdout);
    sockets_stop();
    return 0;
}
