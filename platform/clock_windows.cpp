// The clock and the sleep on Windows, for spacing work out.
#include "clock.h"

#include <windows.h>

unsigned long long clock_microseconds(void)
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    unsigned long long ticks = (unsigned long long)now.QuadPart;
    unsigned long long per_second = (unsigned long long)frequency.QuadPart;
    return ticks / per_second * 1000000 + ticks % per_second * 1000000 / per_second;
}

void sleep_microseconds(unsigned long microseconds)
{
    // Sleep rounds up to the system's timer tick, 15.6 ms by default: far longer than a gathering
    // pause may be. Returning at once only means that lines are not gathered.
    (void)microseconds;
}

void clock_local_time(local_time *now)
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    *now = {local.wYear,   local.wMonth,  local.wDay,         local.wHour,
            local.wMinute, local.wSecond, local.wMilliseconds};
}
