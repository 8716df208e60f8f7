// Sockets (sockets_posix.cpp, sockets_windows.cpp): the system's socket headers and the Windows
// Sockets names on POSIX systems (SOCKET, INVALID_SOCKET, SOCKET_ERROR), starting the socket
// library, the system's error texts, the receive queue, and receiving datagrams. The programs
// call the socket functions (socket, setsockopt, bind, sendto, ...) themselves.
#pragma once

#include <stddef.h>

#include "clock.h" // wall_time

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef _WINSOCK_DEPRECATED_NO_WARNINGS
#define _WINSOCK_DEPRECATED_NO_WARNINGS // inet_addr is what the channel is defined with
#endif
// winsock2.h must come before windows.h: windows.h alone brings the old Winsock 1 option numbers.
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
#endif

// Called first. On POSIX systems it sees to it that standard input, output and error are open,
// so that no socket takes their place. False, with nothing printed, when sockets cannot be used.
bool sockets_start(void);
void sockets_stop(void);
void close_socket(SOCKET s);

// The code the calling thread's last failed socket call left, for the caller to read at once.
int last_socket_error(void);

// The system's message for an error code (of a socket call, or of output_error), without the
// line break some systems end it with, in the system's character set for its messages. A code
// without a text gets one that names it; on Windows every text names it: "text (10022)".
// ERROR_TEXT_MAX is the room the programs give it, the NUL included, and what a longer text is
// cut to.
enum { ERROR_TEXT_MAX = 512 };
void system_error_text(int code, char *text, size_t size);

// Sends the socket's multicast datagrams out through the interface of the given index, which
// holds address, and from that address where the system takes it apart (Linux): once the
// interface has lost the address, a send fails. Index 0 lets the system's route choose again.
// 0, or the system's error code.
int send_multicast_through(SOCKET s, unsigned index, struct in_addr address);

// Whether a failed send's error code can mean that the interface it went through has gone,
// gone down or lost its address.
bool interface_gone_error(int code);

// Where the system needs telling: deliver only the groups this socket joined itself.
void receive_only_joined_groups(SOCKET s);

// Before bind. The system grants what its limit allows; a refusal or a smaller grant is not
// reported. Where the system counts the datagrams it drops for the socket, it is asked to.
void ask_for_receive_queue(SOCKET s, int bytes);

// Where the system can tell it: the interface that each datagram arrived on.
void ask_for_arrival_interface(SOCKET s);

// Where the system can tell it: the time each datagram arrived, by its wall clock. From the first
// call on, receive_datagram tells each datagram's time.
void ask_for_arrival_time(SOCKET s);

// The sockets a receiver receives on, in the order they were opened: a socket keeps its place.
struct receiving_sockets {
    SOCKET *at;
    int count;
};

// Where and when a datagram arrived.
struct datagram_arrival {
    unsigned index; // of the interface; 0 where the system does not tell it
    int socket;     // the place of the socket among the receiving ones
    // Once ask_for_arrival_time was called: the time it arrived, or where the system does not
    // tell it, the time it was taken from the system (on POSIX systems, once for a batch).
    wall_time time;
};

// Receives one datagram of at most size bytes (at most the channel's MESSAGE_MAX) from any of the
// sockets; returns its length or SOCKET_ERROR, and a longer datagram fails with the system's
// message-too-long error. Where it arrived goes to *arrival. Without wait, RECEIVE_NOTHING when
// none is queued. A grown count of dropped datagrams comes first as RECEIVE_LOSS, with the number
// dropped since the last one in lost. Datagrams taken from the system in batches come out one at a
// time, in order; a socket's stream holds none of the others off. Once an ending signal has been
// caught (catch_ending_signals), those already taken come out first, then RECEIVE_ENDING. Where
// the interfaces are watched (watch_interface_changes), a call returns RECEIVE_INTERFACES_CHANGED
// when they may have changed, also between datagrams of a stream that never lets it wait; and a
// wait ends with RECEIVE_OUTPUT_GONE where the system tells that standard output's reader has
// gone (a pipe closed at its other end: where it cannot tell it, a write fails instead). With one
// socket, a datagram costs no system call that a batch could serve.
enum {
    RECEIVE_NOTHING = -2,
    RECEIVE_LOSS = -3,
    RECEIVE_ENDING = -4,
    RECEIVE_INTERFACES_CHANGED = -5,
    RECEIVE_OUTPUT_GONE = -6
};
int receive_datagram(const receiving_sockets *sockets, char *buf, int size,
                     struct sockaddr_in *from, datagram_arrival *arrival, unsigned long *lost,
                     bool wait);
