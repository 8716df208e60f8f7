// The platform layer on POSIX systems.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

extern const char PROGRAM_NAME[];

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

int receive_datagram(SOCKET s, char *buf, int size, struct sockaddr_in *from, bool wait)
{
    socklen_t from_length = sizeof *from;
    // MSG_TRUNC makes the call return the datagram's real length, so an oversized one can be told
    // apart from one that fits; the system would otherwise cut it short silently.
    int flags = MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT);
    ssize_t got;
    do
        got = recvfrom(s, buf, (size_t)size, flags, (struct sockaddr *)from, &from_length);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return !wait && (errno == EAGAIN || errno == EWOULDBLOCK) ? RECEIVE_NOTHING : SOCKET_ERROR;
    if (got > size) {
        errno = EMSGSIZE;
        return SOCKET_ERROR;
    }
    return (int)got;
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

long read_input(char *buf, size_t size)
{
    ssize_t got;
    do
        got = read(STDIN_FILENO, buf, size);
    while (got < 0 && errno == EINTR);
    return (long)got;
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
