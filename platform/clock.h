// A clock and a sleep for spacing work out, and the wall clock's time (clock_posix.cpp,
// clock_windows.cpp).
#pragma once

// Microseconds since some fixed moment, never going back.
unsigned long long clock_microseconds(void);

// May return at once where the system cannot sleep that briefly: callers only let work gather
// with it, never wait for it.
void sleep_microseconds(unsigned long microseconds);

// A moment by the wall clock, which may go back: since 1970-01-01 00:00 UTC.
struct wall_time {
    long long seconds;
    long nanoseconds;
};
wall_time clock_wall_time(void);

// The local time of a moment, to the millisecond. Moments of the same second as the last one
// asked for cost no conversion of their own.
struct local_time {
    int year, month, day, hour, minute, second, millisecond;
};
void clock_local_time_at(const wall_time *at, local_time *local);
