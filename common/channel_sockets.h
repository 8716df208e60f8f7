// The channel's sockets, opened for both programs: the sender's, which sends to the group, and
// the receiver's, which receives it. A failed call is handed back with its label and the code it
// left, for the program to report.
#pragma once

#include <stddef.h>

#include "interfaces.h"
#include "sockets.h"

struct socket_failure {
    const char *label; // "socket()", "setsockopt()", "bind()"
    int code;          // as last_socket_error() read it right after the call
};

// The group's address and port, as sendto takes them.
struct sockaddr_in group_destination(void);

// The socket that sends to the group, with the group's time-to-live; INVALID_SOCKET and
// *failure filled in when a call fails.
SOCKET open_sending_socket(socket_failure *failure);

// A socket that receives the group: bound to its port, with a large receive queue, and told the
// interface each datagram arrived on, and its time where receive_arrival_times asked for it; it
// joins the group through follow_interfaces_listening. INVALID_SOCKET and *failure filled in when
// a call fails.
SOCKET open_receiving_socket(socket_failure *failure);

// From now on, every receiving socket is told the time each datagram arrived (-t). The system's
// stamp costs it some work for every datagram, so it is asked for only where it is shown.
void receive_arrival_times(void);

// One interface the receiver is to listen on.
struct membership {
    host_interface on;
    int socket;  // the place among the receiving sockets of the one that joined the group there;
                 // -1 where the system refused
    int refusal; // where refused, the system's code
};

// Where the receiver listens: the interfaces it is to listen on, and the sockets that receive the
// group there: the first, and one more for each further group of memberships that the system lets
// one socket hold. Starts zeroed, then takes its first socket (start_listening).
struct listening_set {
    membership *memberships; // in the order of their indexes
    int count, room;
    int joined; // of them, those it listens on
    receiving_sockets sockets;
    int sockets_room;
};

// Of the host's interfaces (all, count of them), those to listen on, into out (room for count)
// in the order of their indexes; returns how many.
// With interfaces chosen (-i), those of them that are up. Otherwise every one that is up, can carry
// multicast and is neither a loopback nor a VPN's or other virtual adapter (virtual_adapter): the
// group can reach the host there; and the one that the route to the group leaves through (route,
// an index; 0 for none) while it is up, a loopback too, but a virtual adapter only where none of
// the others is taken. chosen_by tells whether a choice names an interface.
typedef bool (*interface_choice)(const host_interface *, const char *choice);
int choose_listening(const host_interface *all, int count, unsigned route,
                     const char *const *chosen, size_t chosen_count, interface_choice chosen_by,
                     host_interface *out);

// Opens the first receiving socket into set; false, with *failure filled in, when a call fails.
bool start_listening(listening_set *set, socket_failure *failure);

// Lists the host's interfaces again and makes set what choose_listening gives: joins the group
// where it newly listens, leaves it where it no longer does. A socket that holds as many
// memberships as the system lets it is followed by a new one. The route's interface is joined
// first, the LAN's next, so that where the system refuses a membership, it
// refuses the rest: such an interface stays in the set, refused, with the system's code, and is
// tried again at the next look. An interface that went away meanwhile is passed over, to be joined
// when it comes back. True when the set changed; false, with *failure filled in, when the
// interfaces could not be listed.
bool follow_interfaces_listening(listening_set *set, const char *const *chosen,
                                 size_t chosen_count, interface_choice chosen_by, bool *changed,
                                 socket_failure *failure);
