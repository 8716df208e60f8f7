// The requests to end a program (ending_posix.cpp, ending_windows.cpp): the signals, the
// console's requests, and a program that lives on without its output.
#pragma once

// The writes fail then instead, as for any other failure (POSIX systems would end it by SIGPIPE).
void keep_running_without_output(void);

// SIGINT, SIGTERM, SIGHUP (on Windows Ctrl+C, Ctrl+Break, closing the console) no longer end the
// program at once: receive_datagram tells of one (RECEIVE_ENDING), so that the program writes out
// what it holds before end_by_caught_signal. Meanwhile write_output goes on while its reader takes
// what it writes, and on POSIX systems ends the program once the reader has taken nothing for
// half a second. A signal ignored at start stays ignored.
void catch_ending_signals(void);

// As the caught signal would have ended it.
[[noreturn]] void end_by_caught_signal(void);

// Standard output's reader has gone, as a wait saw before any write failed (RECEIVE_OUTPUT_GONE):
// does what a write into it would do to the program, on POSIX systems SIGPIPE, which ends it
// unless it is ignored. Where it returns, the caller ends as the failed write would have made it.
void write_without_reader(void);
