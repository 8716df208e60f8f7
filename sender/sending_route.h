// The interfaces the sender's datagrams leave through, chosen at start and followed while the
// host's interfaces change: by the rule of sending_interface, or each one the user chose with -i.
// Each has a socket of its own, told once which interface to send through, so that a line costs
// one send per interface and no route of the system's can take it elsewhere.
#pragma once

#include <stddef.h>

#include "chosen_interface.h"
#include "sending_interface.h"

enum sending_state {
    SEND_THROUGH,      // through the interface `through`
    SEND_BY_ROUTE,     // where the system's route leads: no LAN and no VPN's adapter is up
    SEND_NOT_THERE,    // the chosen interface is not there, down, or without an IPv4 address
    SEND_ONLY_VIRTUAL, // no LAN, only a VPN's or a virtual adapter, which -i did not name
    SEND_AS_EARLIER,   // through the interface of an earlier choice: sent there once, not twice
};

// What became of the last line on one interface.
enum send_outcome { LINE_SENT, LINE_FAILED, LINE_REFUSED };

struct sending_target {
    const char *choice;     // -i's name or address; NULL: the LAN that the rule chooses
    SOCKET s;
    sending_state state;
    host_interface through; // SEND_THROUGH: its interface; SEND_BY_ROUTE: the route's, index 0
                            // where it is not listed
    bool ready;             // the state sends, and the socket has been told where, as through
                            // says; else tell_error is the code of the failed telling, or 0
    int tell_error;
    send_outcome outcome;   // the last line's, until it is reported
    const char *label;      // LINE_FAILED: the call that failed, with the code it left, and
    int error;              // whether to try once more
    bool again;
};

struct sending_route {
    sending_target *targets; // one for each choice of -i, or the one the rule chooses
    size_t count;
    console_charset charset;  // the console's, for comparing choices with the interfaces' names
    bool at_terminal;         // a person types the lines: the sender says where it sends at start
    unsigned route_index;     // the interface of the system's route for the group
    char off_the_lan[512];    // SEND_ONLY_VIRTUAL: the adapters left that are up, "tun0, wg0"
    char in_the_way[INTERFACE_NAME_MAX]; // ... and adapter_in_the_way's, for the advice
    char said[1024];          // the last line said about where it sends, and the indexes
};

// Before any socket is opened: checks each of the count choices of -i against the host's
// interfaces (a choice that names none of them is a usage error that ends the process, status
// 2), and starts to watch the interfaces for changes.
void sending_route_start(sending_route *route, const char *const *choices, size_t count,
                         console_charset charset, bool at_terminal);

// Looks at the interfaces and chooses; opens a socket for each interface to send through, tells
// it which, and says on standard error
// where the lines go: at start where a person types them or an interface is not the route's. A
// failure ends the process, as any failed set-up does.
void sending_route_open(sending_route *route);

// Before a line that came with a new read of the input: where the system told of a change (or
// where it may not tell, once 2 seconds have passed), looks at the interfaces again, sends
// through each new choice from then on and says so as at start.
void follow_interfaces(sending_route *route);

// Sends the message once through each interface. After a failed send the interfaces are looked
// at and each socket told again where to send, and a send that failed because its interface had
// gone is tried once more; a line refused where the system may not tell of every change is
// looked at first too. The byte count of a send that went out, or SOCKET_ERROR where none
// did; *failed tells whether it did not go out through one of them, and each interface's outcome
// stays for report_failed_sends.
int send_to_group(sending_route *route, const char *message, size_t length,
                  const struct sockaddr_in *destination, bool *failed);

// A line on standard output for each interface that the last message did not go out through:
// why, and (where only a VPN is left) what to do.
void report_failed_sends(sending_route *route);

void sending_route_close(sending_route *route);
