// Between the Windows platform layer's interfaces (interfaces_windows.cpp) and the receive's wait.
#pragma once

#include <windows.h>

// Set when the IP helper tells of a change of the interfaces or their addresses; NULL while they
// are not watched.
HANDLE interface_change_event(void);

// How long a wait may last before the interfaces are to be looked at again, in milliseconds:
// Wine takes the requests for the IP helper's notices and never gives one.
enum { INTERFACES_LOOK_AGAIN_MS = 2000 };
