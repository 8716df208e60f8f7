// The clock and the sleep on POSIX systems, for spacing work out.
#include "clock.h"

#include <time.h>

unsigned long long clock_microseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned long long)now.tv_sec * 1000000 + (unsigned long long)now.tv_nsec / 1000;
}

void sleep_microseconds(unsigned long microseconds)
{
    struct timespec pause = {(time_t)(microseconds / 1000000), (long)(microseconds % 1000000) * 1000};
    nanosleep(&pause, NULL); // a signal may cut it short, which does no harm
}

wall_time clock_wall_time(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return {(long long)now.tv_sec, now.tv_nsec};
}

void clock_local_time_at(const wall_time *at, local_time *local)
{
    static bool converted;
    static long long second; // the one last converted, into in_second
    static local_time in_second;
    if (!converted || at->seconds != second) {
        struct tm parts;
        time_t seconds = (time_t)at->seconds;
        localtime_r(&seconds, &parts);
        in_second = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                     parts.tm_min,         parts.tm_sec,     0};
        second = at->seconds;
        converted = true;
    }
    *local = in_second;
    local->millisecond = (int)(at->nanoseconds / 1000000);
}
