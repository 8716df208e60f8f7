// Between the POSIX platform layer's interfaces (interfaces_posix.cpp) and the receive's wait.
#pragma once

// A descriptor that becomes readable when the system tells of a change of the interfaces, for a
// wait to poll beside its own; -1 when they are not watched that way.
int interface_changes_wakeup(void);

// How long a wait may last before the interfaces are to be looked at again, in milliseconds: -1
// for as long as it takes, where the system tells of every change or nobody watches.
int interface_changes_timeout(void);

// Between the datagrams of a stream that never lets the receive wait: whether the interfaces are
// to be looked at now, a notice having come or, where none come, the time for a look. Reads the
// clock, and at most twice a second asks the system.
bool interface_changes_due(void);

// Takes every notice that has come, so that the descriptor waits for the next; the interfaces are
// being looked at.
void take_interface_changes(void);
