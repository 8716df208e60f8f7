// The reports of failures, the same in both programs. Each takes the code the failed call left,
// read by the caller at the failure: a call in between could change what is reported.
#pragma once

// "[label] text" and status -1, as a set-up failure ("socket()", "bind()") ends the program.
[[noreturn]] void fatal_socket_error(const char *label, int code);

// Ends the program once standard output has failed, with output_error()'s code; a reader that
// went away is not reported, any other failure is, as write()'s.
[[noreturn]] void fatal_output_error(int code);

// "[label] text" on standard output, for a failure the program lives on after.
void print_socket_error(const char *label, int code);

// "[label] where: text": the same, for a call made for one of several interfaces, named where.
void print_socket_error_on(const char *label, const char *where, int code);

// "[label] N datagrams dropped by the system", in the user's language, on standard output.
void print_datagrams_lost(const char *label, unsigned long count);
