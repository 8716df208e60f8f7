#include "channel_sockets.h"

#include <string.h>

#include "channel.h"

// The socket's receive queue holds what arrives while the receiver cannot take it: a burst, or a
// moment in which it gets no CPU (a busy machine, a stalled terminal). The system's default holds
// only some 256 short datagrams; this asks for room for about 10,000, and the system grants what
// its limit allows. Datagrams that find the queue full are still lost, and reported as such.
enum { RECEIVE_QUEUE_BYTES = 8 << 20 };

// The failure of the call labelled label, which returned result; false then.
static bool succeeded(int result, const char *label, socket_failure *failure)
{
    if (result != SOCKET_ERROR)
        return true;
    failure->code = last_socket_error();
    failure->label = label;
    return false;
}

static SOCKET failed(SOCKET s)
{
    close_socket(s);
    return INVALID_SOCKET;
}

struct sockaddr_in group_destination(void)
{
    struct sockaddr_in group;
    memset(&group, 0, sizeof group);
    group.sin_family = AF_INET;
    group.sin_port = htons(GROUP_PORT);
    group.sin_addr.s_addr = inet_addr(GROUP_ADDRESS);
    return group;
}

static SOCKET new_socket(socket_failure *failure)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) {
        failure->code = last_socket_error();
        failure->label = "socket()";
    }
    return s;
}

SOCKET open_sending_socket(socket_failure *failure)
{
    SOCKET s = new_socket(failure);
    if (s == INVALID_SOCKET)
        return s;
    int ttl = GROUP_TTL;
    if (!succeeded(setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, (const char *)&ttl, sizeof ttl),
                   "setsockopt()", failure))
        return failed(s);
    return s;
}

SOCKET open_receiving_socket(socket_failure *failure)
{
    SOCKET s = new_socket(failure);
    if (s == INVALID_SOCKET)
        return s;
    int reuse = 1;
    if (!succeeded(setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char *)&reuse, sizeof reuse),
                   "setsockopt()", failure))
        return failed(s);
    receive_only_joined_groups(s);
    ask_for_receive_queue(s, RECEIVE_QUEUE_BYTES);

    struct sockaddr_in local = group_destination();
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!succeeded(bind(s, (const struct sockaddr *)&local, (int)sizeof local), "bind()", failure))
        return failed(s);

    struct ip_mreq membership;
    memset(&membership, 0, sizeof membership);
    membership.imr_multiaddr = group_destination().sin_addr;
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    if (!succeeded(setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char *)&membership,
                              sizeof membership),
                   "setsockopt()", failure))
        return failed(s);
    return s;
}
