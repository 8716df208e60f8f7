// The channel's sockets, opened for both programs: the sender's, which sends to the group, and
// the receiver's, which receives it. A failed call is handed back with its label and the code it
// left, for the program to report.
#pragma once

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

// The socket that receives the group: bound to its port, with a large receive queue, the group
// joined; INVALID_SOCKET and *failure filled in when a call fails.
SOCKET open_receiving_socket(socket_failure *failure);
