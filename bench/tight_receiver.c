/* The yardstick for the receiver: recvfrom and printf in a loop, the line format of the real
 * receiver. "tight_receiver" leaves standard output fully buffered (as the C library does for a
 * file or a pipe); "tight_receiver flush" flushes after every line. SIGTERM ends the loop and
 * flushes what is buffered, so its loss figures count only what the socket dropped. */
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

int main(int argc, char **argv)
{
    int flush = argc > 1 && strcmp(argv[1], "flush") == 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_term; /* no SA_RESTART: a blocked recvfrom returns EINTR */
    sigaction(SIGTERM, &sa, NULL);

    int s = joined_socket(0); /* the default queue, as a plain loop would have it */
    if (s < 0)
        return 255;

    char message[MESSAGE_MAX + 1];
    while (!stop) {
        struct sockaddr_in from;
        socklen_t from_length = sizeof from;
        int n = (int)recvfrom(s, message, MESSAGE_MAX, 0, (struct sockaddr *)&from, &from_length);
        if (n < 0) {
            if (errno != EINTR)
                printf("[recvfrom()] %s\n", strerror(errno));
            continue;
        }
        message[n] = '\0';
        printf("[UDP/%s:%d] %s\n", inet_ntoa(from.sin_addr), ntohs(from.sin_port), message);
        if (flush)
            fflush(stdout);
    }
    fflush(stdout);
    return 0;
}
