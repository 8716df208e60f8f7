/* Sends COUNT datagrams to the group at RATE per second, paced: every TICK microseconds one
 * sendmmsg call carries the datagrams due by then. Each payload starts with "S" and a unique
 * eight-digit sequence number followed by "x" padding, SIZE bytes in all, so a receiver's output
 * can be checked for which datagrams came through. With TEXT, the number is followed by TEXT
 * instead, and SIZE is ignored (text in a character set of its own stays whole).
 *   blaster RATE COUNT [SIZE [TICK_US [FIRST [TEXT]]]]
 * Prints "sent=N seconds=S" on standard error when done. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "group.h"

enum { BATCH_MAX = 256 };

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: blaster RATE COUNT [SIZE [TICK_US [FIRST [TEXT]]]]\n");
        return 2;
    }
    double rate = atof(argv[1]);
    long count = atol(argv[2]);
    int size = argc > 3 ? atoi(argv[3]) : 64;
    long tick_us = argc > 4 ? atol(argv[4]) : 100;
    long first = argc > 5 ? atol(argv[5]) : 0;
    const char *text = argc > 6 ? argv[6] : NULL;
    if (text != NULL)
        size = 9 + (int)strlen(text);
    if (size < 10 || size > MESSAGE_MAX || rate <= 0 || tick_us <= 0)
        return 2;
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0); /* wake on the tick, not up to 50 us after it */

    struct sockaddr_in to;
    int s = sending_socket(&to);

    static char payload[BATCH_MAX][MESSAGE_MAX];
    struct iovec iov[BATCH_MAX];
    struct mmsghdr msgs[BATCH_MAX];
    for (int i = 0; i < BATCH_MAX; i++) {
        memset(payload[i], 'x', (size_t)size);
        if (text != NULL)
            memcpy(payload[i] + 9, text, strlen(text));
        iov[i].iov_base = payload[i];
        iov[i].iov_len = (size_t)size;
        memset(&msgs[i], 0, sizeof msgs[i]);
        msgs[i].msg_hdr.msg_name = &to;
        msgs[i].msg_hdr.msg_namelen = sizeof to;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }

    long long start = now_ns(), tick_ns = tick_us * 1000LL;
    long sent = 0;
    long long next = start;
    while (sent < count) {
        /* Everything due by now goes out at once; then sleep until the next tick. */
        long due = (long)((double)(now_ns() - start) * rate / 1e9) + 1;
        if (due > count)
            due = count;
        while (sent < due) {
            int n = (int)(due - sent > BATCH_MAX ? BATCH_MAX : due - sent);
            for (int i = 0; i < n; i++) {
                char digits[10];
                snprintf(digits, sizeof digits, "%08ld", first + sent + i);
                payload[i][0] = 'S';
                memcpy(payload[i] + 1, digits, 8);
            }
            int done = sendmmsg(s, msgs, (unsigned)n, 0);
            if (done <= 0) {
                perror("sendmmsg");
                return 1;
            }
            sent += done;
        }
        next += tick_ns;
        struct timespec t = {(time_t)(next / 1000000000), (long)(next % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL);
    }
    fprintf(stderr, "sent=%ld seconds=%.3f\n", sent, (double)(now_ns() - start) / 1e9);
    return 0;
}
