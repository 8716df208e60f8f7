// Between the POSIX platform layer's interfaces (interfaces_posix.cpp) and the receive's wait.
#pragma once

// A descriptor that becomes readable when the system tells of a change of the interfaces, for a
// wait to poll beside its own; -1 when they are not watched that way.
int interface_changes_wakeup(void);

// How long a wait may last before the interfaces are to be looked at again, in milliseconds: -1
// for as long as it takes, where the system tells of every change and none is waiting to be
// looked at, or nobody watches.
int interface_changes_timeout(void);

// Takes every notice that has come, so that the descriptor waits for the next; one that can
// change where the programs send or listen makes a look due once its burst has passed.
void take_interface_changes(void);

// Whether the interfaces are to be looked at now; once true, not again until the next change.
bool interface_look_due(void);

// The same between the datagrams of a stream that never lets the receive wait: it takes the
// notices that have come as well, at most twice a second, so that it costs a system call no more
// often.
bool interface_look_due_under_stream(void);
