/* Measures how long a receiver takes to show a datagram: runs COMMAND with its standard output
 * on a pipe, sends COUNT datagrams to the group, one every INTERVAL_US microseconds, and takes
 * the time from each send until the line that carries its sequence number can be read from the
 * pipe. Its payloads are "L" and the number, so other traffic may share the group. Lines still
 * unseen a second after the last send count as never shown.
 *   latency COUNT INTERVAL_US COMMAND [ARGUMENT ...]
 * Prints "sent=N shown=N p50_us=X p90_us=X max_us=X" on standard output. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "group.h"

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* True once some socket of this namespace has joined the group. /proc/net/igmp writes its
 * address as the four bytes read as one native integer. */
static int group_joined(void)
{
    FILE *f = fopen("/proc/net/igmp", "r");
    char line[256], group[16];
    int found = 0;
    snprintf(group, sizeof group, "%08X", (unsigned)inet_addr(GROUP_ADDRESS));
    while (f != NULL && fgets(line, sizeof line, f) != NULL)
        if (strstr(line, group) != NULL)
            found = 1;
    if (f != NULL)
        fclose(f);
    return found;
}

static int by_value(const void *a, const void *b)
{
    long long x = *(const long long *)a, y = *(const long long *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: latency COUNT INTERVAL_US COMMAND [ARGUMENT ...]\n");
        return 2;
    }
    int count = atoi(argv[1]);
    long long interval = atoll(argv[2]) * 1000;
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    int out[2];
    if (pipe(out) < 0)
        return 2;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    close(out[1]);
    for (int i = 0; i < 500 && !group_joined(); i++)
        usleep(10000);

    struct sockaddr_in to;
    int s = sending_socket(&to);

    long long *sent_at = calloc((size_t)count, sizeof *sent_at);
    long long *delay = calloc((size_t)count, sizeof *delay);
    static char text[1 << 16];
    size_t held = 0;
    int sent = 0, shown = 0;
    long long start = now_ns(), end = start + (long long)count * interval + 1000000000LL;
    for (;;) {
        long long now = now_ns();
        if (sent < count && now >= start + sent * interval) {
            char payload[16];
            int n = snprintf(payload, sizeof payload, "L%08d", sent);
            sent_at[sent] = now_ns();
            sendto(s, payload, (size_t)n, 0, (struct sockaddr *)&to, sizeof to);
            sent++;
            continue;
        }
        if (now >= end || (sent == count && shown == count))
            break;
        long long until = sent < count ? start + sent * interval : end;
        struct timespec wait = {(time_t)((until - now) / 1000000000), (long)((until - now) % 1000000000)};
        struct pollfd p = {out[0], POLLIN, 0};
        if (ppoll(&p, 1, &wait, NULL) <= 0)
            continue;
        ssize_t got = read(out[0], text + held, sizeof text - held);
        long long at = now_ns();
        if (got <= 0)
            break;
        held += (size_t)got;
        char *line = text, *lf;
        while ((lf = memchr(line, '\n', held - (size_t)(line - text))) != NULL) {
            char *mark = strstr(line, "] L");
            if (mark != NULL && mark < lf) {
                int seq = atoi(mark + 3);
                if (seq >= 0 && seq < sent && delay[seq] == 0) {
                    delay[seq] = at - sent_at[seq];
                    shown++;
                }
            }
            line = lf + 1;
        }
        held -= (size_t)(line - text);
        memmove(text, line, held);
    }
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);

    long long *seen = calloc((size_t)count + 1, sizeof *seen);
    int n = 0;
    for (int i = 0; i < count; i++)
        if (delay[i] > 0)
            seen[n++] = delay[i];
    qsort(seen, (size_t)n, sizeof *seen, by_value);
    if (n == 0)
        printf("sent=%d shown=0 p50_us=- p90_us=- max_us=-\n", sent);
    else
        printf("sent=%d shown=%d p50_us=%.0f p90_us=%.0f max_us=%.0f\n", sent, n,
               seen[n / 2] / 1e3, seen[(n * 9) / 10] / 1e3, seen[n - 1] / 1e3);
    return 0;
}
