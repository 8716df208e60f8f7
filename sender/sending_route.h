// The interface the sender's datagrams leave through, chosen at start and followed while the
// host's interfaces change: by the rule of sending_interface, or the one the user chose with -i.
#pragma once

#include "chosen_interface.h"
#include "sending_interface.h"

struct sending_route {
    const char *choice;      // -i's name or address, or NULL
    console_charset charset; // the console's, for comparing choice with the interfaces' names
    bool at_terminal;        // a person types the lines: the sender says where it sends at start
    host_interface through;  // the interface sent through; index 0 where the route's is not listed
    bool pinned;             // the socket is told to send through it (else the route chooses)
    unsigned route_index;    // the interface of the system's route for the group
    unsigned long long looked; // when the interfaces were last looked at (clock_microseconds)
};

// Looks at the host's interfaces and chooses, before any socket is opened: a choice of -i that
// names none of them is a usage error that ends the process (status 2).
void sending_route_start(sending_route *route, const char *choice, console_charset charset,
                         bool at_terminal);

// Sets the socket to send through the interface chosen and says on standard error through which,
// once at start where a person types the lines or the choice is not the route's. A failure ends
// the process, as any failed set-up does.
void sending_route_open(sending_route *route, SOCKET s);

// Between lines: looks at the interfaces again when at least 2 seconds have passed since the last
// look, or at once with now (after a failed send), and sends through a new choice from then on,
// saying so as at start. True when the choice changed.
bool follow_interfaces(sending_route *route, SOCKET s, bool now);
