// The platform layer on Windows, on Windows Sockets 2.2: the socket library, the system's error
// texts, receiving, the console's requests to end and the clock. The console's text, input and
// output are in console_windows.cpp.
#include "platform.h"
#include "ending_windows.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

bool socket_library_start(void)
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void socket_library_stop(void)
{
    WSACleanup();
}

void close_socket(SOCKET s)
{
    closesocket(s);
}

int last_socket_error(void)
{
    return WSAGetLastError();
}

void socket_error_text(int code, char *text, size_t size)
{
    char *found = NULL;
    // A text with inserts (%1) is taken as it stands: there are no arguments to put in.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   NULL, (DWORD)code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&found, 0,
                   NULL);
    // The system ends its texts with CR LF, and has none at all for some codes (Wine has none
    // for most socket codes): the pointer is left NULL then.
    size_t length = found != NULL ? strlen(found) : 0;
    while (length > 0 && (found[length - 1] == '\r' || found[length - 1] == '\n'))
        length--;
    if (length > 0)
        snprintf(text, size, "%.*s", (int)length, found);
    else
        snprintf(text, size, "Unknown error %d", code);
    LocalFree(found); // NULL is let pass
}

// Whether this process's window station is one a user sees; a service's is not.
static bool desktop_is_interactive(void)
{
    USEROBJECTFLAGS flags;
    HWINSTA station = GetProcessWindowStation();
    if (station == NULL ||
        !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, NULL))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The system's message texts are in the ANSI code page (949 on a Korean system), and a console
// whose output code page is UTF-8 would show those bytes as garbage: for such a console the text
// is converted, and cut at the end of a character should it no longer fit. A text for anything
// else (a pipe, a file, a console on another code page, a message box) keeps the system's bytes.
static void error_text_for_console(HANDLE out, char *text, size_t size)
{
    DWORD mode;
    if (size == 0 || GetConsoleMode(out, &mode) == 0 || GetConsoleOutputCP() != CP_UTF8 ||
        GetACP() == CP_UTF8)
        return;
    // Room for the texts of socket_error_text; a longer one fails to convert and stays as it is.
    wchar_t wide[1024];
    char utf8[3 * sizeof wide / sizeof wide[0]];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, (int)(sizeof wide / sizeof wide[0])) <= 0)
        return;
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, (int)sizeof utf8, NULL, NULL);
    if (length <= 0)
        return;
    size_t kept = (size_t)length - 1; // without the NUL
    if (kept >= size) {
        kept = size - 1;
        while (kept > 0 && ((unsigned char)utf8[kept] & 0xc0) == 0x80) // inside a character
            kept--;
    }
    memcpy(text, utf8, kept);
    text[kept] = '\0';
}

void error_text_for_output(char *text, size_t size)
{
    error_text_for_console(GetStdHandle(STD_OUTPUT_HANDLE), text, size);
}

void show_fatal_report(const char *caption, const char *text)
{
    // The box's answer is a button's number, from 1 up. When it could not be shown (no desktop,
    // no display) the answer is 0, or -1 under Wine: the report must not be lost then, so it goes
    // to standard error in the form the POSIX build uses.
    if (desktop_is_interactive() && MessageBoxA(NULL, text, caption, MB_ICONERROR) > 0)
        return;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    char shown[1024];
    snprintf(shown, sizeof shown, "%s", text);
    error_text_for_console(err, shown, sizeof shown);
    // One write for the whole line: a console decodes each write by itself, so a character of
    // UTF-8 or of code page 949 split over two writes (as the C runtime's unbuffered standard
    // error would write it, byte by byte) shows as garbage.
    char line[1280];
    int length = snprintf(line, sizeof line, "%s: %s: %s\r\n", PROGRAM_NAME, caption, shown);
    if (length > (int)sizeof line - 1)
        length = (int)sizeof line - 1;
    DWORD done;
    if (length > 0)
        WriteFile(err, line, (DWORD)length, &done, NULL);
}

void receive_only_joined_groups(SOCKET s)
{
    (void)s; // Windows delivers to a socket only the groups it joined itself
}

void ask_for_receive_queue(SOCKET s, int bytes)
{
    // Windows sets no cap of its own. It keeps no count of the datagrams it drops for a socket,
    // so a loss cannot be told here.
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char *)&bytes, sizeof bytes);
}

// The console's requests to end: Ctrl+C and Ctrl+Break, closing the console, logging off and
// shutting down. The handler runs in a thread of its own. Until catch_ending_signals, it only
// records the request and lets the system's handler end the process; after it, it records the
// request and wakes the receiver's wait, which then writes out what it holds and ends.
static volatile LONG ending_request; // 0, or the request's number + 1
static HANDLE ending_event;           // set by the handler once a request has come
static bool catching;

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

// A console read cut short by Ctrl+C (or Ctrl+Break): the system's handler, which runs in a
// thread of its own, is given a moment to end the process, and otherwise it ends here with the
// same status.
void end_interrupted(void)
{
    if (ending_event != NULL)
        WaitForSingleObject(ending_event, 500);
    ExitProcess((UINT)STATUS_CONTROL_C_EXIT);
}

// The receiving socket is turned non-blocking once, by the first receive that must not wait.
// From then on a burst of datagrams costs one recvfrom each, and only a wait costs a poll more.
// (Polling first every time would cost two calls for every datagram instead.) Where the console's
// requests to end are caught, a wait waits for the socket's event or for the request's instead.
static SOCKET nonblocking_socket = INVALID_SOCKET;
static WSAEVENT readable_event = WSA_INVALID_EVENT;

// Waits until s may have a datagram: 1 then, 0 when a request to end came first, SOCKET_ERROR
// when the wait failed.
static int wait_for_datagram(SOCKET s)
{
    if (!catching || ending_event == NULL) {
        WSAPOLLFD readable = {s, POLLRDNORM, 0};
        return WSAPoll(&readable, 1, -1) == SOCKET_ERROR ? SOCKET_ERROR : 1;
    }
    if (readable_event == WSA_INVALID_EVENT) {
        readable_event = WSACreateEvent();
        if (readable_event == WSA_INVALID_EVENT ||
            WSAEventSelect(s, readable_event, FD_READ) == SOCKET_ERROR)
            return SOCKET_ERROR;
    }
    HANDLE either[2] = {readable_event, ending_event};
    DWORD woken = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1)
        return 0;
    if (woken != WAIT_OBJECT_0)
        return SOCKET_ERROR;
    WSANETWORKEVENTS seen;
    WSAEnumNetworkEvents(s, readable_event, &seen); // resets the event for the next wait
    return 1;
}

int receive_datagram(SOCKET s, char *buf, int size, struct sockaddr_in *from, unsigned long *lost,
                     bool wait)
{
    (void)lost; // no loss is ever known here
    if (ending_request != 0 && catching)
        return RECEIVE_ENDING;
    if ((!wait || catching) && s != nonblocking_socket) {
        u_long on = 1;
        if (ioctlsocket(s, (long)FIONBIO, &on) == SOCKET_ERROR)
            return SOCKET_ERROR;
        nonblocking_socket = s;
    }
    // Without the requests caught, a wait on a non-blocking socket waits first. With them, the
    // receive comes first: only one that found nothing lets the socket's event tell of the next.
    for (bool first = true;; first = false) {
        if (wait && s == nonblocking_socket && !(catching && first)) {
            int ready = wait_for_datagram(s);
            if (ready != 1)
                return ready == 0 ? RECEIVE_ENDING : SOCKET_ERROR;
        }
        // A datagram longer than size fails by itself here, with WSAEMSGSIZE.
        int from_length = (int)sizeof *from;
        int got = recvfrom(s, buf, size, 0, (struct sockaddr *)from, &from_length);
        if (got != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK)
            return got;
        if (!wait)
            return RECEIVE_NOTHING;
        // Nothing yet, or the wait saw a datagram that was gone by the time of the receive:
        // wait (again).
    }
}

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
