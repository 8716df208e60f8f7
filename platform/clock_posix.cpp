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
