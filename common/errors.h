// The reports of failures, the same in both programs: a failed socket call or failed output that
// ends the program, and a failed receive or send, or datagrams lost, that it prints and lives on.
#pragma once

// Reports the failed socket call named by label ("socket()", "bind()", ...) and ends the process
// with status -1. Call it right after the failure, before any other socket call.
[[noreturn]] void fatal_socket_error(const char *label);

// Ends the process with status -1 once standard output has failed. A reader that went away is
// not reported; any other failure (a full disk, an I/O error) is reported as a set-up failure is,
// with the label "write()".
[[noreturn]] void fatal_output_error(void);

// Prints "[label] text" and a line break on standard output, and returns.
void print_socket_error(const char *label);

// Prints "[label] N datagrams lost: receive queue full" and a line break on standard output, for
// datagrams that reached the host and were dropped before the program could take them.
void print_datagrams_lost(const char *label, unsigned long count);
