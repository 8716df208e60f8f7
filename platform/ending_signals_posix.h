// Between the POSIX platform layer's parts and its handling of the signals that ask a program to
// end (ending_signals_posix.cpp): the receive's wait and the output's writes look at them.
#pragma once

// The ending signal that has come since catch_ending_signals, or 0.
int ending_signal_caught(void);

// A descriptor that becomes readable when an ending signal comes, for a wait to poll beside its
// own; -1 while the signals are not caught.
int ending_signal_wakeup(void);
