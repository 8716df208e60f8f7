/* The yardstick for the sender: the plainest loop that does the same job with the C library,
 * fgets, sendto and printf, printing the same prompt and confirmation texts. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "group.h" /* the channel, which bench/run names */

int main(void)
{
    char message[MESSAGE_MAX + 1];
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return 255;
    int ttl = GROUP_TTL;
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) < 0)
        return 255;
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(GROUP_PORT);
    to.sin_addr.s_addr = inet_addr(GROUP_ADDRESS);
    for (;;) {
        printf("\n[\xeb\xb3\xb4\xeb\x82\xbc \xeb\x8d\xb0\xec\x9d\xb4\xed\x84\xb0]");
        if (fgets(message, sizeof message, stdin) == NULL)
            break;
        size_t length = strlen(message);
        if (length >= 1 && message[length - 1] == '\n')
            message[--length] = '\0';
        if (length == 0)
            break;
        int sent = (int)sendto(s, message, length, 0, (struct sockaddr *)&to, sizeof to);
        if (sent < 0) {
            printf("[sendto()] %s\n", strerror(errno));
            continue;
        }
        printf("%d \xeb\xb0\x94\xec\x9d\xb4\xed\x8a\xb8\xeb\xa5\xbc \xeb\xb3\xb4\xeb\x83\x88"
               "\xec\x8a\xb5\xeb\x8b\x88\xeb\x8b\xa4.\n",
               sent);
    }
    close(s);
    return 0;
}
