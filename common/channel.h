// The group channel that both programs meet on: its address, port and TTL, and the most bytes
// that one datagram carries. The same in the sender and the receiver.
#pragma once

#include "sockets.h"

#define GROUP_ADDRESS "235.7.8.9"
enum {
    GROUP_PORT = 9000,
    GROUP_TTL = 2,
    MESSAGE_MAX = RECEIVE_MAX, // payload bytes in one datagram (512), the most one receive takes
};
