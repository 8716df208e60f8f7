// Sockets on Windows, on Windows Sockets 2.2: the socket library, the system's error texts, the
// receive queue and receiving datagrams.
#include "sockets.h"
#include "ending_windows.h"
#include "interfaces_windows.h"

#include <mswsock.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

bool sockets_start(void)
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void sockets_stop(void)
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

void system_error_text(int code, char *text, size_t size)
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
    // The number follows the text: Windows words its texts in the user's language and Wine has
    // its own, while the guide's troubleshooting, searches and "net helpmsg" go by the number.
    if (length > 0)
        snprintf(text, size, "%.*s (%d)", (int)length, found, code);
    else
        snprintf(text, size, "Unknown error %d", code);
    LocalFree(found); // NULL is let pass
}

int send_multicast_through(SOCKET s, unsigned index, struct in_addr address)
{
    if (index == 0)
        address.s_addr = htonl(INADDR_ANY);
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, (const char *)&address, sizeof address) ==
        SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

// WSAEINVAL too: Windows answers so while the socket still names an adapter that was removed and
// made again (until it is told the adapter once more), and Wine passes on Linux's "no such device"
// so.
bool interface_gone_error(int code)
{
    return code == WSAEADDRNOTAVAIL || code == WSAENETDOWN || code == WSAENETUNREACH ||
           code == WSAEHOSTUNREACH || code == WSAEINVAL;
}

void receive_only_joined_groups(SOCKET s)
{
    (void)s; // Windows delivers to a socket only the groups it joined itself
}

void ask_for_receive_queue(SOCKET s, int bytes)
{
    // Windows sets no cap of its own. It keeps no count of the datagrams it drops for a socket,
    // so a loss cannot be reported here.
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char *)&bytes, sizeof bytes);
}

// WSARecvMsg, which tells the interface a datagram arrived on, where it was asked for.
static LPFN_WSARECVMSG receive_message;

void ask_for_arrival_interface(SOCKET s)
{
    DWORD on = 1;
    if (setsockopt(s, IPPROTO_IP, IP_PKTINFO, (const char *)&on, sizeof on) == SOCKET_ERROR)
        return;
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG found = NULL;
    DWORD bytes = 0;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &found, sizeof found,
                 &bytes, NULL, NULL) == 0)
        receive_message = found;
}

// Windows 10 from build 20348 and Windows 11 stamp each datagram with the performance counter's
// value when it arrived, where a socket asks for it; the headers name these only for those
// versions, and the programs run on earlier ones too. Elsewhere (and under Wine) the ask fails.
static const DWORD ASK_FOR_TIMESTAMPS = _WSAIOW(IOC_VENDOR, 235); // SIO_TIMESTAMPING
struct timestamping_config {
    ULONG flags;
    USHORT transmitted_kept;
};
enum { TIMESTAMPING_RECEIVED = 1, TIMESTAMP_MESSAGE = 0x300A }; // the flag; SO_TIMESTAMP
static bool times_asked;

void ask_for_arrival_time(SOCKET s)
{
    times_asked = true;
    // Where the system refuses (or WSARecvMsg, which brings the stamps, is missing), the time
    // read stands in.
    timestamping_config config = {TIMESTAMPING_RECEIVED, 0};
    DWORD bytes = 0;
    WSAIoctl(s, ASK_FOR_TIMESTAMPS, &config, sizeof config, NULL, 0, &bytes, NULL, NULL);
}

// The wall clock's time when the performance counter had the value counter.
static wall_time wall_time_at_counter(unsigned long long counter)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    wall_time wall = clock_wall_time();
    unsigned long long ticks = (unsigned long long)now.QuadPart;
    unsigned long long per_second = (unsigned long long)frequency.QuadPart;
    unsigned long long ago = ticks > counter ? ticks - counter : 0;
    unsigned long long nanoseconds =
        ago / per_second * 1000000000 + ago % per_second * 1000000000 / per_second;
    long long seconds = wall.seconds - (long long)(nanoseconds / 1000000000);
    long rest = wall.nanoseconds - (long)(nanoseconds % 1000000000);
    if (rest < 0) {
        rest += 1000000000;
        seconds--;
    }
    return {seconds, rest};
}

// One receive, as recvfrom, with the arrival interface in *arrival where it is told, and where
// asked for, the arrival time in *came: the system's where it is told, else the time read.
static int receive_one(SOCKET s, char *buf, int size, struct sockaddr_in *from, unsigned *arrival,
                       wall_time *came)
{
    *arrival = 0;
    if (receive_message == NULL) {
        int from_length = (int)sizeof *from;
        int got = recvfrom(s, buf, size, 0, (struct sockaddr *)from, &from_length);
        if (times_asked)
            *came = clock_wall_time();
        return got;
    }
    WSABUF data = {(ULONG)size, buf};
    alignas(WSACMSGHDR) char
        control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO)) + WSA_CMSG_SPACE(sizeof(UINT64))];
    WSAMSG message;
    memset(&message, 0, sizeof message);
    message.name = (struct sockaddr *)from;
    message.namelen = (int)sizeof *from;
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control.buf = control;
    message.Control.len = sizeof control;
    DWORD got = 0;
    if (receive_message(s, &message, &got, NULL, NULL) == SOCKET_ERROR)
        return SOCKET_ERROR;
    if ((message.dwFlags & MSG_TRUNC) != 0) {
        WSASetLastError(WSAEMSGSIZE);
        return SOCKET_ERROR;
    }
    bool told = false;
    for (WSACMSGHDR *c = WSA_CMSG_FIRSTHDR(&message); c != NULL;
         c = WSA_CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            IN_PKTINFO info;
            memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
            *arrival = (unsigned)info.ipi_ifindex;
        }
        if (times_asked && c->cmsg_level == SOL_SOCKET && c->cmsg_type == TIMESTAMP_MESSAGE) {
            UINT64 counter;
            memcpy(&counter, WSA_CMSG_DATA(c), sizeof counter);
            *came = wall_time_at_counter(counter);
            told = true;
        }
    }
    if (!told && times_asked)
        *came = clock_wall_time();
    return (int)got;
}

// Every receiving socket is made non-blocking once, as it comes (prepare): a burst of datagrams
// then costs one receive each, and only a wait costs a call more. (Polling first every time would
// cost two calls for every datagram instead.) Where the console's requests to end are caught or
// the interfaces watched, a wait waits for the sockets' event or for theirs; elsewhere in WSAPoll.
static int prepared;
static WSAEVENT readable_event = WSA_INVALID_EVENT;
static WSAPOLLFD *polled;
// The place of the socket to ask first, so that a stream on one holds none of the others off.
static int turn;

// Whether a wait waits on events (the sockets', the request to end, the interfaces') rather than
// in WSAPoll.
static bool waits_on_events(void)
{
    return (ending_requests_caught() && ending_request_event() != NULL) ||
           interface_change_event() != NULL;
}

// Makes the sockets added since the last call non-blocking, and ready for the wait; false where
// that fails.
static bool prepare(const receiving_sockets *sockets)
{
    if (sockets->count <= prepared)
        return true;
    void *grown = realloc(polled, (size_t)sockets->count * sizeof *polled);
    if (grown == NULL)
        return false;
    polled = (WSAPOLLFD *)grown;
    if (waits_on_events() && readable_event == WSA_INVALID_EVENT) {
        readable_event = WSACreateEvent();
        if (readable_event == WSA_INVALID_EVENT)
            return false;
    }
    for (; prepared < sockets->count; prepared++) {
        SOCKET s = sockets->at[prepared];
        u_long on = 1;
        // One event for all of them: after it, every socket is asked.
        if (ioctlsocket(s, (long)FIONBIO, &on) == SOCKET_ERROR ||
            (readable_event != WSA_INVALID_EVENT &&
             WSAEventSelect(s, readable_event, FD_READ) == SOCKET_ERROR))
            return false;
    }
    return true;
}

// Waits until a socket may have a datagram: 1 then, RECEIVE_ENDING when a request to end came
// first, RECEIVE_INTERFACES_CHANGED when the interfaces may have changed, SOCKET_ERROR when the
// wait failed.
static int wait_for_datagram(const receiving_sockets *sockets)
{
    if (readable_event == WSA_INVALID_EVENT) {
        for (int i = 0; i < sockets->count; i++)
            polled[i] = {sockets->at[i], POLLRDNORM, 0};
        return WSAPoll(polled, (ULONG)sockets->count, -1) == SOCKET_ERROR ? SOCKET_ERROR : 1;
    }
    // The wait names the first of the events that are set: a request to end, then a change
    // (under a steady stream a datagram is nearly always there as well), then the sockets'.
    HANDLE events[3];
    DWORD count = 0, ending = MAXDWORD, changed = MAXDWORD;
    if (ending_requests_caught() && ending_request_event() != NULL) {
        ending = WAIT_OBJECT_0 + count;
        events[count++] = ending_request_event();
    }
    DWORD timeout = INFINITE;
    if (interface_change_event() != NULL) {
        changed = WAIT_OBJECT_0 + count;
        events[count++] = interface_change_event();
        timeout = interface_changes_timeout();
    }
    DWORD readable = WAIT_OBJECT_0 + count;
    events[count++] = readable_event;
    DWORD woken = WaitForMultipleObjects(count, events, FALSE, timeout);
    if (woken == ending)
        return RECEIVE_ENDING;
    if (woken == changed || woken == WAIT_TIMEOUT) {
        take_interface_changes();
        return RECEIVE_INTERFACES_CHANGED;
    }
    if (woken != readable)
        return SOCKET_ERROR;
    // Set again by the next datagram on any socket once a receive on it found nothing.
    WSAResetEvent(readable_event);
    return 1;
}

int receive_datagram(const receiving_sockets *sockets, char *buf, int size,
                     struct sockaddr_in *from, datagram_arrival *arrival, unsigned long *lost,
                     bool wait)
{
    (void)lost; // no loss is ever known here
    if (ending_requested() && ending_requests_caught())
        return RECEIVE_ENDING;
    // A stream that never lets the receive wait holds off no look at the interfaces.
    if (interface_look_due_under_stream()) {
        take_interface_changes();
        return RECEIVE_INTERFACES_CHANGED;
    }
    // Where a socket added last cannot be made ready, those before it serve.
    receiving_sockets usable = *sockets;
    if (!prepare(sockets))
        usable.count = prepared;
    if (usable.count == 0)
        return SOCKET_ERROR;
    // The receive comes first: only one that found nothing on any socket waits.
    for (;;) {
        for (int n = 0; n < usable.count; n++) {
            int at = (turn + n) % usable.count;
            // A datagram longer than size fails by itself here, with WSAEMSGSIZE.
            int got =
                receive_one(usable.at[at], buf, size, from, &arrival->index, &arrival->time);
            if (got != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) {
                arrival->socket = at;
                turn = (at + 1) % usable.count;
                return got;
            }
        }
        if (!wait)
            return RECEIVE_NOTHING;
        int ready = wait_for_datagram(&usable);
        if (ready != 1)
            return ready;
    }
}
