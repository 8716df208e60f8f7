// How a program ends on Windows: the console's requests to end, caught or left to the system, and
// a program that lives on without its output.
#include "ending.h"
#include "ending_windows.h"

#include <windows.h>

#include <atomic>

// The console's requests to end: Ctrl+C and Ctrl+Break, closing the console, logging off and
// shutting down. The handler runs in a thread of its own. Until catch_ending_signals, it only
// records the request and lets the system's handler end the process; after it, it records the
// request and wakes the receiver's wait, which then writes out what it holds and ends.
static volatile LONG ending_request; // 0, or the request's number + 1
static HANDLE ending_event;          // set by the handler once a request has come
static std::atomic<bool> catching;   // set by the main thread, read by the handler's

static BOOL WINAPI on_console_request(DWORD request)
{
    InterlockedCompareExchange(&ending_request, (LONG)request + 1, 0);
    if (ending_event != NULL)
        SetEvent(ending_event);
    if (!catching)
        return FALSE; // the system's handler ends the process
    if (request != CTRL_C_EVENT && request != CTRL_BREAK_EVENT)
        Sleep(5000); // the system ends the process when this returns: the receiver ends it first
    return TRUE;
}

// Sees to it that the handler records the console's requests; the event is made first, so that
// the handler always finds it.
void watch_console_requests(void)
{
    static bool watching;
    if (watching)
        return;
    ending_event = CreateEventA(NULL, TRUE, FALSE, NULL);
    watching = SetConsoleCtrlHandler(on_console_request, TRUE) != 0;
}

void catch_ending_signals(void)
{
    catching = true;
    watch_console_requests();
}

void end_by_caught_signal(void)
{
    // The status with which the system's handler ends a process on these requests.
    ExitProcess((UINT)STATUS_CONTROL_C_EXIT);
}

bool ending_requested(void)
{
    return ending_request != 0;
}

bool ending_requests_caught(void)
{
    return catching;
}

HANDLE ending_request_event(void)
{
    return ending_event;
}

// A console read cut short by Ctrl+C (or Ctrl+Break): the system's handler, which runs in a
// thread of its own, is given a moment to end the process, and otherwise it ends here with the
// same status.
void end_interrupted(void)
{
    if (ending_event != NULL)
        WaitForSingleObject(ending_event, 500);
    ExitProcess((UINT)STATUS_CONTROL_C_EXIT);
}

void keep_running_without_output(void)
{
    // A write to a pipe whose reader has gone fails here anyway; nothing ends the process.
}

void write_without_reader(void)
{
    // A failed write is all there is here: no signal ends the process.
}
