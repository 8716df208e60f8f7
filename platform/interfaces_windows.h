// Between the Windows platform layer's interfaces (interfaces_windows.cpp) and the receive's wait.
#pragma once

#include <windows.h>

// Set when the IP helper tells of a change of the interfaces or their addresses; NULL while they
// are not watched.
HANDLE interface_change_event(void);

// The interfaces are looked at this often whatever the notices say, in milliseconds: Wine takes
// the requests for the IP helper's notices and never gives one.
enum { INTERFACES_LOOK_AGAIN_MS = 2000 };

// How long a wait may last before the interfaces are to be looked at again, in milliseconds.
DWORD interface_changes_timeout(void);

// Between the datagrams of a stream that never lets the receive wait: whether the interfaces are
// to be looked at now, a notice having come or the time for a look. Reads the clock, and at most
// twice a second looks at the notices' event.
bool interface_look_due_under_stream(void);

// The interfaces are being looked at: the next look is due 2 seconds on, or at the next notice.
void take_interface_changes(void);
