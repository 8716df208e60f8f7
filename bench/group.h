/* The group channel as the bench helpers meet it: a sending socket with the channel's TTL, and a
 * joined receiving socket bound to the channel's port. Header-only, since each helper is built
 * from its one .c file. */
#ifndef BENCH_GROUP_H
#define BENCH_GROUP_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

/* The build's channel (GROUP_ADDRESS, GROUP_PORT, GROUP_TTL, MESSAGE_MAX), whose folder bench/run
 * names. */
#include "channel.h"

/* A socket that sends to the group with the channel's TTL; the destination goes into to. */
static inline int sending_socket(struct sockaddr_in *to)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    int ttl = GROUP_TTL;
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    memset(to, 0, sizeof *to);
    to->sin_family = AF_INET;
    to->sin_port = htons(GROUP_PORT);
    to->sin_addr.s_addr = inet_addr(GROUP_ADDRESS);
    return s;
}

/* A socket joined to the group on its port, shared with other receivers, taking only the group's
 * traffic; queue_bytes asks for a receive queue of that size, 0 keeps the system's default.
 * -1 when it cannot bind or join. */
static inline int joined_socket(int queue_bytes)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1, zero = 0;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (queue_bytes > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &queue_bytes, sizeof queue_bytes);
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(GROUP_PORT);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, (struct sockaddr *)&local, sizeof local) < 0)
        return -1;
    struct ip_mreq m;
    m.imr_multiaddr.s_addr = inet_addr(GROUP_ADDRESS);
    m.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) < 0)
        return -1;
    return s;
}

#endif
