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

// FILETIME counts 100 ns from 1601-01-01, this many seconds before 1970.
static const unsigned long long SECONDS_1601_TO_1970 = 11644473600ULL;

wall_time clock_wall_time(void)
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    unsigned long long ticks = (unsigned long long)now.dwHighDateTime << 32 | now.dwLowDateTime;
    return {(long long)(ticks / 10000000 - SECONDS_1601_TO_1970),
            (long)(ticks % 10000000 * 100)};
}

void clock_local_time_at(const wall_time *at, local_time *local)
{
    static bool converted;
    static long long second; // the one last converted, into in_second
    static local_time in_second;
    if (!converted || at->seconds != second) {
        unsigned long long ticks =
            ((unsigned long long)at->seconds + SECONDS_1601_TO_1970) * 10000000;
        FILETIME wall = {(DWORD)ticks, (DWORD)(ticks >> 32)};
        SYSTEMTIME utc, parts;
        // With the rules of daylight saving time of that moment's year.
        if (!FileTimeToSystemTime(&wall, &utc) ||
            !SystemTimeToTzSpecificLocalTime(NULL, &utc, &parts))
            GetLocalTime(&parts);
        in_second = {parts.wYear,   parts.wMonth,  parts.wDay, parts.wHour,
                     parts.wMinute, parts.wSecond, 0};
        second = at->seconds;
        converted = true;
    }
    *local = in_second;
    local->millisecond = (int)(at->nanoseconds / 1000000);
}
