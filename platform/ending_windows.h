// Between the parts of the Windows platform layer and the console's requests to end, which
// ending_windows.cpp watches: the console's reads (input_windows.cpp) end on them, and the
// receive's wait (sockets_windows.cpp) ends on them once they are caught.
#pragma once

#include "ending.h"

#include <windows.h>

// Sees to it that the console's requests to end (Ctrl+C, Ctrl+Break, closing the console) are
// recorded as they come, also before catch_ending_signals.
void watch_console_requests(void);

// Ends the program as Ctrl+C ends it, once a console read came back with nothing, or aborted: a
// read in the console's line mode comes back with at least the line end of Enter, or the Ctrl+Z
// that ends the input, so one cut short was cut by Ctrl+C, not ended as input.
[[noreturn]] void end_interrupted(void);

// Whether a request to end has come (recorded also before catch_ending_signals).
bool ending_requested(void);

// Whether catch_ending_signals has been called: a request to end then no longer ends the program
// at once.
bool ending_requests_caught(void);

// An event that is set when a request to end comes, for a wait to wait on beside its own; NULL
// when it could not be made, or before watch_console_requests.
HANDLE ending_request_event(void);
