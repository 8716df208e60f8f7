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

void clock_local_time(local_time *now)
{
    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    struct tm local;
    time_t seconds = wall.tv_sec;
    localtime_r(&seconds, &local);
    *now = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     (int)(wall.tv_nsec / 1000000)};
}
