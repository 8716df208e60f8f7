// The group channel that both programs meet on, and the two routines that report a failed socket
// call. Everything here is the same in the sender and the receiver.
#pragma once

#include "platform.h"

#define GROUP_ADDRESS "235.7.8.9"
enum {
    GROUP_PORT = 9000,
    GROUP_TTL = 2,
    MESSAGE_MAX = 512, // payload bytes in one datagram, and the most one receive accepts
};
static_assert((int)MESSAGE_MAX <= (int)RECEIVE_MAX,
              "the platform takes every datagram that the channel carries");

// Answers --help or -h with the usage text and --version with the program's name and version, on
// standard output, wherever one stands among the arguments, and then ends the process with
// status 0. Returns when none is there: every other argument is left alone.
void answer_usage_options(int argc, char **argv, const char *usage);

// Reports the failed socket call named by label ("socket()", "bind()", ...) and ends the process
// with status -1. Call it right after the failure, before any other socket call.
[[noreturn]] void fatal_socket_error(const char *label);

// Ends the process with status -1 once standard output has failed. A reader that went away is
// not told; any other failure (a full disk, an I/O error) is reported as a set-up failure is,
// with the label "write()".
[[noreturn]] void fatal_output_error(void);

// Prints "[label] text" and a line break on standard output, and returns.
void print_socket_error(const char *label);

// Prints "[label] N datagrams lost: receive queue full" and a line break on standard output, for
// datagrams that reached the host and were dropped before the program could take them.
void print_datagrams_lost(const char *label, unsigned long count);
