// Copies of one datagram that arrive on several of the host's interfaces (cable and Wi-Fi on one
// segment), told apart from a line that its sender sent twice.
#pragma once

#include <stdint.h>

// One send shows as one copy on each interface that hears it, and on each socket that receives
// it there: a datagram is a copy when a recent one had the same source and bytes and arrived
// elsewhere (on another interface, or through another socket), and no copy of that one arrived
// here yet. A second send of the same line arrives again where the first did, so it is new.
// Recent is the last COPIES_RECENT arrivals, within COPIES_WINDOW_MICROSECONDS.
enum { COPIES_RECENT = 128 };
enum : unsigned long long { COPIES_WINDOW_MICROSECONDS = 1000000 };

struct copies_seen {
    struct {
        uint64_t key;            // the source and the bytes, hashed
        unsigned long long time; // when the send's first copy came
        unsigned arrival;        // the index of the interface it arrived on; 0: a free place
        // The place of the socket it was received on, to 16 bits: no process holds the 65,536
        // sockets (of 20 memberships each, or more) that would make two places one.
        uint16_t socket;
        // The send it is a copy of: one number for all its copies. The recent arrivals belong
        // to the last COPIES_RECENT sends at most, so 16 bits never name two of them.
        uint16_t send;
    } recent[COPIES_RECENT]; // 24 bytes each
    int next;       // the oldest's place, where the next goes
    uint16_t sends; // the number of the last send seen
};

// Whether the datagram (size bytes, from address and port, arrived on the interface of index
// arrival through the socket at the place socket, at time, in microseconds) is a copy of one seen
// before; either way its arrival is noted. An arrival of 0 (not told) is never a copy. Nothing is
// allocated.
bool copy_seen(copies_seen *seen, uint32_t address, uint16_t port, const char *bytes, int size,
               unsigned arrival, int socket, unsigned long long time);
