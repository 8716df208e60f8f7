// The sender's choice of interface on the hosts people have.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "sending_interface.h"

namespace {

enum kind { LOOPBACK, ETHERNET, WIFI_DOWN, TUNNEL, NO_MULTICAST };

struct interface_row {
    unsigned index;
    const char *name;
    kind is;
    bool gateway;
};

host_interface make(const interface_row &row)
{
    host_interface made;
    memset(&made, 0, sizeof made);
    made.index = row.index;
    strcpy(made.name, row.name);
    made.up = row.is != WIFI_DOWN;
    made.multicast = row.is != NO_MULTICAST;
    made.loopback = row.is == LOOPBACK;
    made.point_to_point = row.is == TUNNEL;
    made.broadcast = row.is == ETHERNET || row.is == WIFI_DOWN || row.is == NO_MULTICAST;
    made.default_gateway = row.gateway;
    return made;
}

// Neither through an interface nor where the route leads: each line is refused.
const char NOT_SENT[] = "(not sent)";

} // namespace

TEST(SendingInterface, TheHostsPeopleHave)
{
    struct {
        const char *host;
        std::vector<interface_row> interfaces;
        unsigned route;     // the index of the route's interface for the group
        const char *chosen; // NULL: where the route leads, no interface named; or NOT_SENT
    } hosts[] = {
        {"one cable", {{1, "lo", LOOPBACK, false}, {2, "eth0", ETHERNET, true}}, 2, "eth0"},
        {"loopback only, with a route for the group", {{1, "lo", LOOPBACK, false}}, 1, "lo"},
        {"loopback only, not multicast", {{1, "lo", NO_MULTICAST, false}}, 1, NULL},
        {"nothing at all", {}, 0, NULL},
        // A full-tunnel VPN holds the default route, and with it the group's.
        {"VPN holding the default route",
         {{1, "lo", LOOPBACK, false}, {2, "eth0", ETHERNET, false}, {5, "tun0", TUNNEL, true}},
         5, "eth0"},
        {"VPN holding the default route, the LAN's gateway kept",
         {{1, "lo", LOOPBACK, false}, {2, "wlan0", ETHERNET, false}, {3, "eth0", ETHERNET, true},
          {5, "tun0", TUNNEL, true}},
         5, "eth0"},
        // Nothing is sent into the VPN unless -i names it.
        {"VPN holding the route, the cable pulled",
         {{1, "lo", LOOPBACK, false}, {2, "eth0", WIFI_DOWN, true}, {5, "tun0", TUNNEL, true}},
         5, NOT_SENT},
        {"VPN beside the group routed to loopback",
         {{1, "lo", LOOPBACK, false}, {5, "tun0", TUNNEL, true}}, 1, "lo"},
        {"VPN up, no route for the group",
         {{1, "lo", LOOPBACK, false}, {5, "tun0", TUNNEL, false}}, 0, NOT_SENT},
        // A virtual adapter looks like a cable: when the route picks it, it is the one; the
        // start line names it and -i chooses another.
        {"Hyper-V-like adapter holding the route",
         {{3, "Ethernet", ETHERNET, true}, {7, "vEthernet (Default Switch)", ETHERNET, false}},
         7, "vEthernet (Default Switch)"},
        {"Hyper-V-like adapter beside a VPN that holds the route",
         {{7, "vEthernet (Default Switch)", ETHERNET, false}, {3, "Ethernet", ETHERNET, true},
          {9, "VPN", TUNNEL, true}},
         9, "Ethernet"},
        {"two adapters, the route on the second",
         {{2, "eth0", ETHERNET, true}, {3, "eth1", ETHERNET, false}}, 3, "eth1"},
        {"two adapters, the route's gone down",
         {{2, "eth0", WIFI_DOWN, true}, {3, "eth1", ETHERNET, false}}, 2, "eth1"},
        {"route's interface not listed (no IPv4 address)",
         {{1, "lo", LOOPBACK, false}, {2, "eth0", ETHERNET, false}}, 4, "eth0"},
        {"a gateway that cannot carry multicast is passed over",
         {{2, "ppp-like", NO_MULTICAST, true}, {3, "eth0", ETHERNET, false},
          {5, "tun0", TUNNEL, true}},
         5, "eth0"},
    };
    for (auto &host : hosts) {
        std::vector<host_interface> list;
        for (const interface_row &row : host.interfaces)
            list.push_back(make(row));
        int got = sending_interface(list.data(), (int)list.size(), host.route);
        std::string name = got >= 0 ? list[got].name
                           : may_follow_route(list.data(), (int)list.size(), host.route)
                               ? "(the route's)"
                               : NOT_SENT;
        EXPECT_EQ(name, host.chosen != NULL ? host.chosen : "(the route's)") << host.host;
    }
}
