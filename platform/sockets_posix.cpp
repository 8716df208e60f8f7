// Sockets on POSIX systems: their start, the system's error texts, the receive queue, and
// receiving datagrams, by one of two ways that the build chose by what the system has
// (platform_config.h). Where there is recvmmsg, queued datagrams are taken in batches, one system
// call for up to BATCH of them; elsewhere one recvmsg call takes each. Either way they are handed
// out one at a time, and where the system counts the datagrams it dropped for the socket, the
// count is reported as it grows; where it counts none, nothing is reported.
#include "sockets.h"
#include "channel.h" // MESSAGE_MAX, the most one datagram carries
#include "ending_posix.h"
#include "interfaces_posix.h"
#include "platform_config.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#if HAVE_SO_MEMINFO
#include <linux/sock_diag.h>
#endif

bool sockets_start(void)
{
    // A program started with standard input, output or error closed would get its socket in that
    // place, then read its input from the socket or write its output into it. /dev/null takes any
    // of them that is closed, before a socket can; open gives the lowest free descriptor.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd)
            return false;
    return true;
}

void sockets_stop(void)
{
}

void close_socket(SOCKET s)
{
    close(s);
}

int last_socket_error(void)
{
    return errno;
}

// strerror_r comes in two forms: the XSI one returns a status, the GNU one a text that may not be
// in the buffer at all. These overloads take either.
[[maybe_unused]] static const char *strerror_result(int status, const char *buf)
{
    return status == 0 ? buf : NULL;
}

[[maybe_unused]] static const char *strerror_result(const char *text, const char *)
{
    return text;
}

void system_error_text(int code, char *text, size_t size)
{
    char buf[256];
    buf[0] = '\0';
    const char *found = strerror_result(strerror_r(code, buf, sizeof buf), buf);
    if (found != NULL && found[0] != '\0')
        snprintf(text, size, "%s", found);
    else
        snprintf(text, size, "Unknown error %d", code);
}

int send_multicast_through(SOCKET s, unsigned index, struct in_addr address)
{
#ifdef __linux__
    // By index: an interface that has gone fails the send, even where another took its address.
    // The address too, as the datagrams' source: once the interface has lost it, a send fails
    // rather than go out from 0.0.0.0, which no receiver takes.
    struct ip_mreqn through;
    memset(&through, 0, sizeof through);
    through.imr_ifindex = (int)index;
    if (index != 0)
        through.imr_address = address;
#else
    struct in_addr through = address;
    if (index == 0)
        through.s_addr = htonl(INADDR_ANY);
#endif
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof through) != 0)
        return errno;
    return 0;
}

bool interface_gone_error(int code)
{
    return code == ENODEV || code == ENXIO || code == EADDRNOTAVAIL || code == ENETDOWN ||
           code == ENETUNREACH;
}

void receive_only_joined_groups(SOCKET s)
{
#if HAVE_IP_MULTICAST_ALL
    // Linux otherwise hands this socket the traffic of every group joined on the host on this port.
    // A system without the option delivers only joined groups already, so failure is no matter.
    int all = 0;
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all);
#else
    (void)s;
#endif
}

#if HAVE_RECVMMSG
// A batch is about what a fast stream brings while the receiver gathers its lines.
enum { BATCH = 32 };
typedef struct mmsghdr received;
#else
// A batch of one: what recvmmsg would fill in for a datagram, filled in by recvmsg.
enum { BATCH = 1 };
struct received {
    struct msghdr msg_hdr;
    unsigned int msg_len;
};
#endif

static char batch_payload[BATCH][MESSAGE_MAX];
static struct sockaddr_in batch_source[BATCH];
// The time the system stamps each datagram with where asked (ask_for_arrival_time): to the
// nanosecond where it can, else to the microsecond.
#if HAVE_SO_TIMESTAMPNS
typedef struct timespec arrival_stamp;
enum { STAMP_OPTION = SO_TIMESTAMPNS, STAMP_MESSAGE = SCM_TIMESTAMPNS };
#elif HAVE_SO_TIMESTAMP
typedef struct timeval arrival_stamp;
enum { STAMP_OPTION = SO_TIMESTAMP, STAMP_MESSAGE = SCM_TIMESTAMP };
#endif
#define HAVE_STAMPS (HAVE_SO_TIMESTAMPNS || HAVE_SO_TIMESTAMP)
// The ancillary data that comes with a datagram: the drop count, the arrival interface and time.
enum {
    CONTROL_SIZE = (HAVE_SO_RXQ_OVFL ? CMSG_SPACE(sizeof(uint32_t)) : 0) +
                   (HAVE_IP_PKTINFO ? CMSG_SPACE(sizeof(struct in_pktinfo)) : 0)
#if HAVE_STAMPS
                   + CMSG_SPACE(sizeof(arrival_stamp))
#endif
};
alignas(struct cmsghdr) static char batch_control[BATCH][CONTROL_SIZE > 0 ? CONTROL_SIZE : 1];
static struct iovec batch_iov[BATCH];
static received batch[BATCH];
static int batch_count, batch_next;
// Whether the arrival times are asked for; when the batch was taken from the system, read once
// for its datagrams that come with no time of their own.
static bool times_asked;
static wall_time batch_taken;
static bool batch_taken_read;
// The last batch was not full: it took everything that was queued then.
static bool batch_emptied_queue;
// The place among the receiving sockets of the one the batch came from, and of the one to ask
// first next time, so that a stream on one socket holds none of the others off.
static int batch_socket, turn;
// For each receiving socket, its count of dropped datagrams as far as it has been reported; and
// room to wait on them all. Grown with the sockets, which only ever grow in number.
static uint32_t *drops_reported;
static struct pollfd *waited;
static int prepared;
enum { WAKEUPS = 3 }; // the ending signal's, the interfaces', standard output's end

void ask_for_arrival_interface(SOCKET s)
{
#if HAVE_IP_PKTINFO
    int on = 1;
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
#else
    (void)s;
#endif
}

void ask_for_arrival_time(SOCKET s)
{
    times_asked = true;
#if HAVE_STAMPS
    int on = 1;
    setsockopt(s, SOL_SOCKET, STAMP_OPTION, &on, sizeof on);
#else
    (void)s;
#endif
}

void ask_for_receive_queue(SOCKET s, int bytes)
{
    // Linux caps the request at net.core.rmem_max (the administrator's to raise) and grants twice
    // what it takes, since it counts its own bookkeeping for every datagram in the figure.
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
#if HAVE_SO_RXQ_OVFL
    // Every datagram then carries the count of datagrams dropped before it was queued.
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
#endif
}

// Takes what is queued on s, up to a batch, without waiting. Returns the count taken, or -1 with
// errno set (EAGAIN where nothing is queued). A datagram longer than its buffer is cut to it, and
// the cut shows in its msg_flags as MSG_TRUNC: every system tells it there.
static int fill_batch(SOCKET s)
{
    for (int i = 0; i < BATCH; i++) {
        batch_iov[i].iov_base = batch_payload[i];
        batch_iov[i].iov_len = sizeof batch_payload[i];
        struct msghdr *header = &batch[i].msg_hdr;
        header->msg_name = &batch_source[i];
        header->msg_namelen = sizeof batch_source[i];
        header->msg_iov = &batch_iov[i];
        header->msg_iovlen = 1;
        if (CONTROL_SIZE > 0) {
            header->msg_control = batch_control[i];
            header->msg_controllen = sizeof batch_control[i];
        }
        header->msg_flags = 0;
    }
    int got;
#if HAVE_RECVMMSG
    do
        got = recvmmsg(s, batch, BATCH, MSG_DONTWAIT, NULL);
    while (got < 0 && errno == EINTR);
#else
#if HAVE_MSG_DONTWAIT
    int flags = MSG_DONTWAIT;
#else
    int flags = 0; // the sockets were made non-blocking (prepare)
#endif
    ssize_t length;
    do
        length = recvmsg(s, &batch[0].msg_hdr, flags);
    while (length < 0 && errno == EINTR);
    batch[0].msg_len = length < 0 ? 0 : (unsigned)length;
    got = length < 0 ? -1 : 1;
#endif
    return got;
}

// Whether the socket's drop count has grown past what was reported; if so, reports the growth in
// lost. The count only grows, modulo 2^32; a count that is not ahead of the reported one is old
// news (a datagram queued before the last report carries one).
[[maybe_unused]] static bool drops_grew(uint32_t count, uint32_t *reported, unsigned long *lost)
{
    uint32_t grown = count - *reported;
    if (grown == 0 || grown > UINT32_MAX / 2)
        return false;
    *reported = count;
    *lost = grown;
    return true;
}

// What the datagram's ancillary data tell, in one pass over them: the socket's drop count (0
// where none comes: nothing was dropped yet, or the system counts no drops), the interface it
// arrived on (0 where it is not told) and, where asked for, the time it arrived (the batch's where
// it is not told).
static void read_arrival(struct msghdr *header, uint32_t *drops, unsigned *arrival,
                         wall_time *came)
{
    *drops = 0;
    *arrival = 0;
    bool stamped = false;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(header); c != NULL; c = CMSG_NXTHDR(header, c)) {
#if HAVE_SO_RXQ_OVFL
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
            memcpy(drops, CMSG_DATA(c), sizeof *drops);
#endif
#if HAVE_IP_PKTINFO
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            struct in_pktinfo info;
            memcpy(&info, CMSG_DATA(c), sizeof info);
            *arrival = (unsigned)info.ipi_ifindex;
        }
#endif
#if HAVE_STAMPS
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == STAMP_MESSAGE) {
            arrival_stamp stamp;
            memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
#if HAVE_SO_TIMESTAMPNS
            *came = {(long long)stamp.tv_sec, (long)stamp.tv_nsec};
#else
            *came = {(long long)stamp.tv_sec, (long)stamp.tv_usec * 1000};
#endif
            stamped = true;
        }
#endif
    }
    if (!stamped && times_asked) {
        if (!batch_taken_read)
            batch_taken = clock_wall_time();
        batch_taken_read = true;
        *came = batch_taken;
    }
}

// What to return when the queues are empty: RECEIVE_LOSS, with the count in lost, for datagrams
// dropped after the last one queued, which would otherwise be reported only with the next to
// arrive, which may be long in coming: a socket's own count has them now, where the system can
// be asked for it. Otherwise RECEIVE_NOTHING.
static int loss_or_nothing(const receiving_sockets *sockets, unsigned long *lost)
{
#if HAVE_SO_MEMINFO
    for (int i = 0; i < sockets->count; i++) {
        uint32_t memory[SK_MEMINFO_VARS];
        socklen_t length = sizeof memory;
        if (getsockopt(sockets->at[i], SOL_SOCKET, SO_MEMINFO, memory, &length) == 0 &&
            length >= (SK_MEMINFO_DROPS + 1) * sizeof memory[0] &&
            drops_grew(memory[SK_MEMINFO_DROPS], &drops_reported[i], lost))
            return RECEIVE_LOSS;
    }
#else
    (void)sockets;
    (void)lost;
#endif
    return RECEIVE_NOTHING;
}

// Room for the state of each socket, once for each socket added; false where memory runs out.
// Without MSG_DONTWAIT, a socket is made non-blocking here, so that a receive never waits.
static bool prepare(const receiving_sockets *sockets)
{
    if (sockets->count <= prepared)
        return true;
    void *drops = realloc(drops_reported, (size_t)sockets->count * sizeof *drops_reported);
    if (drops != NULL)
        drops_reported = (uint32_t *)drops;
    void *polled = realloc(waited, (size_t)(WAKEUPS + sockets->count) * sizeof *waited);
    if (polled != NULL)
        waited = (struct pollfd *)polled;
    if (drops == NULL || polled == NULL)
        return false;
    for (; prepared < sockets->count; prepared++) {
        drops_reported[prepared] = 0;
#if !HAVE_RECVMMSG && !HAVE_MSG_DONTWAIT
        int flags = fcntl(sockets->at[prepared], F_GETFL);
        if (flags == -1 || fcntl(sockets->at[prepared], F_SETFL, flags | O_NONBLOCK) == -1)
            return false;
#endif
    }
    return true;
}

// Takes a batch from the first socket, from turn on, that has datagrams queued, and turns to the
// next one for the next batch; the count taken, or -1 with errno set (EAGAIN where none has any).
static int fill_from_any(const receiving_sockets *sockets)
{
    int got = -1;
    errno = EAGAIN;
    for (int n = 0; n < sockets->count && got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
         n++) {
        batch_socket = (turn + n) % sockets->count;
        got = fill_batch(sockets->at[batch_socket]);
    }
    turn = (batch_socket + 1) % sockets->count;
    return got;
}

// Waits until a socket has a datagram queued, or an error to report (0), and turns to the first
// such socket; RECEIVE_ENDING when an ending signal came first, RECEIVE_OUTPUT_GONE when standard
// output's reader has gone, RECEIVE_INTERFACES_CHANGED when the interfaces may have changed.
static int wait_for_datagram(const receiving_sockets *sockets)
{
    while (ending_signal_caught() == 0) {
        // The output is watched for nothing but its end, which poll reports unasked.
        waited[0] = {ending_signal_wakeup(), POLLIN, 0};
        waited[1] = {interface_changes_wakeup(), POLLIN, 0};
        waited[2] = {output_end_wakeup(), 0, 0};
        for (int i = 0; i < sockets->count; i++)
            waited[WAKEUPS + i] = {sockets->at[i], POLLIN, 0};
        int count = poll(waited, (nfds_t)(WAKEUPS + sockets->count), interface_changes_timeout());
        if (count > 0 && (waited[2].revents & POLLERR) != 0)
            return RECEIVE_OUTPUT_GONE;
        if (count > 0 && waited[1].revents != 0)
            take_interface_changes();
        // A change first: under a steady stream a datagram is nearly always there as well.
        if (interface_look_due())
            return RECEIVE_INTERFACES_CHANGED;
        for (int n = 0; count > 0 && n < sockets->count; n++)
            if (waited[WAKEUPS + (turn + n) % sockets->count].revents != 0) {
                turn = (turn + n) % sockets->count;
                return 0; // the receive tells what is there, or fails with the error
            }
        if (count < 0 && errno != EINTR)
            return 0;
    }
    return RECEIVE_ENDING;
}

int receive_datagram(const receiving_sockets *sockets, char *buf, int size,
                     struct sockaddr_in *from, datagram_arrival *arrival, unsigned long *lost,
                     bool wait)
{
    if (batch_next == batch_count) {
        // Datagrams taken from the system are all handed out before an ending signal is reported.
        if (ending_signal_caught() != 0)
            return RECEIVE_ENDING;
        // A stream that never lets the receive wait holds off no look at the interfaces.
        if (interface_look_due_under_stream())
            return RECEIVE_INTERFACES_CHANGED;
        // Where memory ran out for the state of the sockets added last, those before them serve.
        receiving_sockets usable = *sockets;
        if (!prepare(sockets))
            usable.count = prepared;
        if (usable.count == 0)
            return SOCKET_ERROR;
        sockets = &usable;
        // Right after a batch that emptied the queue, asking again would almost always find
        // nothing: say so without asking, once. The next call asks. (A batch of one is always
        // full, and tells nothing of the queue; another socket may have its own.)
        if (!wait && batch_emptied_queue && sockets->count == 1) {
            batch_emptied_queue = false;
            return loss_or_nothing(sockets, lost);
        }
        // A wait is a poll that the end of standard output's reader ends too where it is a pipe,
        // and an ending signal or a change of the interfaces where they are watched; the receive
        // then only takes what is queued.
        int got;
        for (;;) {
            int woken = wait ? wait_for_datagram(sockets) : 0;
            if (woken != 0)
                return woken;
            got = fill_from_any(sockets);
            if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                break;
            if (!wait)
                return loss_or_nothing(sockets, lost);
            // The poll saw a datagram that was gone by the time of the receive: wait again.
        }
        if (got < 0)
            return SOCKET_ERROR;
        batch_count = got;
        batch_taken_read = false;
        batch_next = 0;
        batch_emptied_queue = got < BATCH;
    }
    int at = batch_next;
    uint32_t drops;
    read_arrival(&batch[at].msg_hdr, &drops, &arrival->index, &arrival->time);
    if (HAVE_SO_RXQ_OVFL && drops_grew(drops, &drops_reported[batch_socket], lost))
        return RECEIVE_LOSS; // this datagram comes with the next call
    batch_next++;
    *from = batch_source[at];
    arrival->socket = batch_socket;
    unsigned length = batch[at].msg_len;
    if ((batch[at].msg_hdr.msg_flags & MSG_TRUNC) != 0 || length > (unsigned)size) {
        errno = EMSGSIZE;
        return SOCKET_ERROR;
    }
    memcpy(buf, batch_payload[at], length);
    return (int)length;
}
