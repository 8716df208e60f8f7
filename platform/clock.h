// A clock and a sleep for spacing work out (clock_posix.cpp, clock_windows.cpp).
#pragma once

// Microseconds since some fixed moment, never going back.
unsigned long long clock_microseconds(void);

// May return at once where the system cannot sleep that briefly: callers only let work gather
// with it, never wait for it.
void sleep_microseconds(unsigned long microseconds);

// The local time now, to the millisecond: the wall clock, which may go back.
struct local_time {
    int year, month, day, hour, minute, second, millisecond;
};
void clock_local_time(local_time *now);
