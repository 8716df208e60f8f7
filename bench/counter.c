/* A joined receiver that only counts: it drains the group with recvmmsg from a queue as deep as
 * the system allows (8 MiB asked for, as orvane does) and, on SIGTERM, prints how many datagrams
 * it got. It keeps the group's traffic delivered while a sender is measured, and shows what a
 * receiver that does nothing else loses. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "group.h"

static volatile sig_atomic_t stop;

static void on_term(int sig)
{
    (void)sig;
    stop = 1;
}

enum { BATCH = 64 };

int main(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, NULL);

    int s = joined_socket(8 << 20);
    if (s < 0)
        return 255;

    static char bufs[BATCH][600];
    struct iovec iov[BATCH];
    struct mmsghdr msgs[BATCH];
    for (int i = 0; i < BATCH; i++) {
        iov[i].iov_base = bufs[i];
        iov[i].iov_len = sizeof bufs[i];
        memset(&msgs[i], 0, sizeof msgs[i]);
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    unsigned long count = 0;
    while (!stop) {
        int n = recvmmsg(s, msgs, BATCH, MSG_WAITFORONE, NULL);
        if (n > 0)
            count += (unsigned long)n;
    }
    printf("%lu\n", count);
    return 0;
}
