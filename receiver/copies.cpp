#include "copies.h"

// FNV-1a, 64 bits: quick, and two different datagrams of one source hash alike about once in
// 2^64.
static uint64_t hash_of(uint32_t address, uint16_t port, const char *bytes, int size)
{
    uint64_t h = 14695981039346656037ull;
    uint8_t head[6] = {(uint8_t)(address >> 24), (uint8_t)(address >> 16), (uint8_t)(address >> 8),
                       (uint8_t)address, (uint8_t)(port >> 8), (uint8_t)port};
    for (uint8_t b : head)
        h = (h ^ b) * 1099511628211ull;
    for (int i = 0; i < size; i++)
        h = (h ^ (uint8_t)bytes[i]) * 1099511628211ull;
    return h;
}

// Whether a copy of the send arrived there already.
static bool send_heard_on(const copies_seen *seen, uint16_t send, unsigned arrival,
                          uint16_t socket)
{
    for (const auto &r : seen->recent)
        if (r.arrival == arrival && r.socket == socket && r.send == send)
            return true;
    return false;
}

bool copy_seen(copies_seen *seen, uint32_t address, uint16_t port, const char *bytes, int size,
               unsigned arrival, int socket_place, unsigned long long time)
{
    if (arrival == 0)
        return false;
    uint64_t key = hash_of(address, port, bytes, size);
    uint16_t socket = (uint16_t)socket_place;
    // The oldest first: the copies of two sends pair up in the order the sends came. Only a
    // datagram whose source and bytes match costs more than the comparison of its key.
    uint16_t send = 0;
    bool copy = false;
    unsigned long long first = time;
    for (int n = 0; n < COPIES_RECENT && !copy; n++) {
        const auto &r = seen->recent[(seen->next + n) % COPIES_RECENT];
        if (r.arrival != 0 && r.key == key && (r.arrival != arrival || r.socket != socket) &&
            time - r.time <= COPIES_WINDOW_MICROSECONDS &&
            !send_heard_on(seen, r.send, arrival, socket)) {
            copy = true;
            send = r.send;
            first = r.time;
        }
    }
    if (!copy)
        send = ++seen->sends;
    auto &r = seen->recent[seen->next];
    r.key = key;
    r.time = first;
    r.arrival = arrival;
    r.socket = socket;
    r.send = send;
    seen->next = (seen->next + 1) % COPIES_RECENT;
    return copy;
}
