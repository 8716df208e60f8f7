// Between the POSIX platform layer's parts and its handling of the signals that ask a program to
// end (ending_posix.cpp): the receive's wait and the output's writes look at them, and the line
// editor lets a signal do what it would have done without it.
#pragma once

#include <signal.h>

// The signals that ask a program to end, which the receiver catches to write out what it holds
// and the line editor to put the terminal back first.
inline constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The ending signal that has come since catch_ending_signals, or 0.
int ending_signal_caught(void);

// A descriptor that becomes readable when an ending signal comes, for a wait to poll beside its
// own; -1 while the signals are not caught.
int ending_signal_wakeup(void);

// Standard output where it is a pipe, for a wait to poll beside its own: poll reports POLLERR for
// it once its reader has closed it. -1 where it is no pipe.
int output_end_wakeup(void);

// Makes handler catch signo, every other signal held off while it runs, with the given flags
// (SA_RESTART, or 0 so that a call the signal comes in is cut short); unless signo is ignored: a
// program started in the background, or by nohup, goes on ignoring what it was started ignoring.
// What was set is stored in *set where set is given.
void catch_signal(int signo, void (*handler)(int), int flags, struct sigaction *set);

// Lets signo do to this process what it does by default (end it, or stop it), as though no
// handler had caught it. Where it stops the process, returns once the process is continued, with
// the signal's disposition left at its default. Safe to call in a signal handler.
void raise_by_default(int signo);
