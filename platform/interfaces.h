// The host's network interfaces, as the channel chooses among them (interfaces_posix.cpp,
// interfaces_windows.cpp).
#pragma once

#include "sockets.h"

enum { INTERFACE_NAME_MAX = 256, INTERFACES_MAX = 64 };

// One interface that has an IPv4 address; its first such address where it has several.
struct host_interface {
    unsigned index;                // the system's interface index; never 0
    struct in_addr address;
    char name[INTERFACE_NAME_MAX]; // as the system's own tools show it (ip, ipconfig), in the
                                   // console's character set
    bool up;
    bool multicast;      // can carry multicast
    bool loopback;
    bool point_to_point; // a tunnel, such as a VPN's
    bool broadcast;
    bool default_gateway; // a default route leaves through it
};

// Fills list with at most room of the host's interfaces that have an IPv4 address and returns
// how many, or -1 with the system's error code in *error.
int list_host_interfaces(host_interface *list, int room, int *error);

// The index of the interface through which the system's routes send to address; 0 where none.
unsigned route_interface(struct in_addr address);
