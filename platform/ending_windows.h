// Between the parts of the Windows platform layer: the console's reads (console_windows.cpp)
// need the console's requests to end, which platform_windows.cpp watches.
#pragma once

// Sees to it that the console's requests to end (Ctrl+C, Ctrl+Break, closing the console) are
// recorded as they come, also before catch_ending_signals.
void watch_console_requests(void);

// Ends the program as Ctrl+C ends it, once a console read came back with nothing, or aborted: a
// read in the console's line mode comes back with at least the line end of Enter, or the Ctrl+Z
// that ends the input, so one cut short was cut by Ctrl+C, not ended as input.
[[noreturn]] void end_interrupted(void);
