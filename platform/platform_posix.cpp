// The platform layer on POSIX systems.
#include "platform.h"
#include "line_editor_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sock_diag.h>
#endif

bool socket_library_start(void)
{
    // A program started with standard input, output or error closed would get its socket in that
    // place, then read its input from the socket or write its output into it. /dev/null takes any
    // of them that is closed, before a socket can; open gives the lowest free descriptor.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd)
            return false;
    return true;
}

void socket_library_stop(void)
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

void socket_error_text(int code, char *text, size_t size)
{
    char buf[256];
    buf[0] = '\0';
    const char *found = strerror_result(strerror_r(code, buf, sizeof buf), buf);
    if (found != NULL && found[0] != '\0')
        snprintf(text, size, "%s", found);
    else
        snprintf(text, size, "Unknown error %d", code);
}

void error_text_for_output(char *text, size_t size)
{
    // The C library's texts are its English ones (only LC_CTYPE follows the locale): plain ASCII,
    // which reads the same in every character set.
    (void)text;
    (void)size;
}

void show_fatal_report(const char *caption, const char *text)
{
    // No window system can be counted on: the report goes to standard error, and nothing waits.
    fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, caption, text);
}

void receive_only_joined_groups(SOCKET s)
{
#ifdef IP_MULTICAST_ALL
    // Linux otherwise hands this socket the traffic of every group joined on the host on this port.
    // A system without the option delivers only joined groups already, so failure is no matter.
    int all = 0;
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all);
#else
    (void)s;
#endif
}

void ask_for_receive_queue(SOCKET s, int bytes)
{
    // Linux caps the request at net.core.rmem_max (the administrator's to raise) and grants twice
    // what it takes, since it counts its own bookkeeping for every datagram in the figure.
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
#ifdef SO_RXQ_OVFL
    // Every datagram then carries the count of datagrams dropped before it was queued.
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
#endif
}

// Queued datagrams are taken in batches, one system call for up to BATCH of them, and handed out
// one at a time. A batch is about what arrives in a gathering spell of a fast stream.
enum { BATCH = 32 };
static char batch_payload[BATCH][RECEIVE_MAX];
static struct sockaddr_in batch_source[BATCH];
alignas(struct cmsghdr) static char batch_control[BATCH][CMSG_SPACE(sizeof(uint32_t))];
static struct iovec batch_iov[BATCH];
static struct mmsghdr batch[BATCH];
static int batch_count, batch_next;
// The last batch was not full: it took everything that was queued then.
static bool batch_emptied_queue;
// The socket's count of dropped datagrams, as far as it has been reported.
static uint32_t drops_reported;

// Takes what is queued, up to a batch; with wait, waits for the first datagram. Returns the count
// taken, or -1 with errno set.
static int fill_batch(SOCKET s, bool wait)
{
    for (int i = 0; i < BATCH; i++) {
        batch_iov[i].iov_base = batch_payload[i];
        batch_iov[i].iov_len = sizeof batch_payload[i];
        struct msghdr *header = &batch[i].msg_hdr;
        header->msg_name = &batch_source[i];
        header->msg_namelen = sizeof batch_source[i];
        header->msg_iov = &batch_iov[i];
        header->msg_iovlen = 1;
        header->msg_control = batch_control[i];
        header->msg_controllen = sizeof batch_control[i];
        header->msg_flags = 0;
    }
    // MSG_TRUNC makes each length the datagram's real one, so an oversized one can be told apart
    // from one that fits; the system would otherwise cut it short silently. MSG_WAITFORONE ends a
    // wait at the first datagram, taking along whatever else is queued by then.
    int flags = MSG_TRUNC | (wait ? MSG_WAITFORONE : MSG_DONTWAIT);
    int got;
    do
        got = recvmmsg(s, batch, BATCH, flags, NULL);
    while (got < 0 && errno == EINTR);
    return got;
}

// Whether the socket's drop count has grown past what was reported; if so, reports the growth in
// lost. The count only grows, modulo 2^32; a count that is not ahead of the reported one is old
// news (a datagram queued before the last report carries one).
static bool drops_grew(uint32_t count, unsigned long *lost)
{
    uint32_t grown = count - drops_reported;
    if (grown == 0 || grown > UINT32_MAX / 2)
        return false;
    drops_reported = count;
    *lost = grown;
    return true;
}

// The drop count that came with a datagram: 0 when none came, as when nothing was dropped yet.
static uint32_t drops_before(struct msghdr *header)
{
    uint32_t count = 0;
#ifdef SO_RXQ_OVFL
    for (struct cmsghdr *c = CMSG_FIRSTHDR(header); c != NULL; c = CMSG_NXTHDR(header, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
            memcpy(&count, CMSG_DATA(c), sizeof count);
#else
    (void)header;
#endif
    return count;
}

// With the queue empty, datagrams dropped after the last one queued would be told only with the
// next to arrive, which may be long in coming: the socket's own count tells them now.
static int nothing_queued(SOCKET s, unsigned long *lost)
{
    // SK_MEMINFO_VARS is an enumerator, not a macro: linux/sock_diag.h, included on Linux, is
    // what tells that it is there.
#if defined(SO_MEMINFO) && defined(__linux__)
    uint32_t memory[SK_MEMINFO_VARS];
    socklen_t length = sizeof memory;
    if (getsockopt(s, SOL_SOCKET, SO_MEMINFO, memory, &length) == 0 &&
        length >= (SK_MEMINFO_DROPS + 1) * sizeof memory[0] &&
        drops_grew(memory[SK_MEMINFO_DROPS], lost))
        return RECEIVE_LOSS;
#else
    (void)s;
    (void)lost;
#endif
    return RECEIVE_NOTHING;
}

int receive_datagram(SOCKET s, char *buf, int size, struct sockaddr_in *from, unsigned long *lost,
                     bool wait)
{
    if (batch_next == batch_count) {
        // Right after a batch that emptied the queue, asking again would almost always find
        // nothing: say so without asking, once. The next call asks.
        if (!wait && batch_emptied_queue) {
            batch_emptied_queue = false;
            return nothing_queued(s, lost);
        }
        int got = fill_batch(s, wait);
        if (got < 0)
            return !wait && (errno == EAGAIN || errno == EWOULDBLOCK) ? nothing_queued(s, lost)
                                                                      : SOCKET_ERROR;
        batch_count = got;
        batch_next = 0;
        batch_emptied_queue = got < BATCH;
    }
    int at = batch_next;
    if (drops_grew(drops_before(&batch[at].msg_hdr), lost))
        return RECEIVE_LOSS; // this datagram comes with the next call
    batch_next++;
    *from = batch_source[at];
    unsigned length = batch[at].msg_len;
    if (length > (unsigned)size || length > sizeof batch_payload[at]) {
        errno = EMSGSIZE;
        return SOCKET_ERROR;
    }
    memcpy(buf, batch_payload[at], length);
    return (int)length;
}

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

console_charset console_start(void)
{
    setlocale(LC_CTYPE, "");
    const char *codeset = nl_langinfo(CODESET);
    if (strcasecmp(codeset, "CP949") == 0 || strcasecmp(codeset, "EUC-KR") == 0 ||
        strcasecmp(codeset, "UHC") == 0)
        return CHARSET_CP949;
    return CHARSET_UTF8;
}

bool stdout_is_terminal(void)
{
    return isatty(STDOUT_FILENO) == 1;
}

// Whether a person types the input on the terminal that shows the output. Asked once.
static bool input_is_typed(void)
{
    static int typed = -1;
    if (typed < 0)
        typed = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    return typed == 1;
}

static bool typed_line_open; // the last read from the terminal stopped within a line
static bool typed_input_ended;

long read_input(char *buf, size_t size)
{
    ssize_t got;
    if (line_editor_running())
        got = read_edited_line(buf, size);
    else
        do
            got = read(STDIN_FILENO, buf, size);
        while (got < 0 && errno == EINTR);
    // A terminal echoes the line break of Enter, but nothing for Ctrl-D, which ends the input (or,
    // within a line, hands over what was typed so far, and the line goes on). When it ends the
    // input in the middle of a line, the cursor goes to a new line here, so that the line's
    // confirmation starts there; after the prompt, the sender's last line break sees to it. The
    // line editor, where it runs, does the same: it shows Enter as a line break and Ctrl-D as ^D.
    if (got >= 0 && input_is_typed()) {
        if (got == 0 && typed_line_open)
            write_output("\n", 1);
        typed_input_ended = got == 0;
        typed_line_open = got > 0 && buf[got - 1] != '\n';
    }
    return (long)got;
}

bool input_ended_at_terminal(void)
{
    return typed_input_ended;
}

bool write_output(const char *buf, size_t size)
{
    while (size > 0) {
        ssize_t done = write(STDOUT_FILENO, buf, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output may be shared with a program that made it non-blocking: a full
            // pipe or terminal then means wait, not gone.
            struct pollfd writable = {STDOUT_FILENO, POLLOUT, 0};
            poll(&writable, 1, -1);
            continue;
        }
        if (done <= 0)
            return false;
        buf += done;
        size -= (size_t)done;
    }
    return true;
}
