// The sender's choice of interface on the hosts people have.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "sending_interface.h"

namespace {

// ETHERNET as Linux lists it; CARD and VIRTUAL_CARD as Windows does a network card and a VPN's or
// virtual switch's Ethernet adapter, by the hardware flag; TAP a Linux TAP device.
enum kind {
    LOOPBACK, ETHERNET, WIFI_DOWN, TUNNEL, TUNNEL_DOWN, NO_MULTICAST, TAP, CARD, VIRTUAL_CARD
};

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
    made.address.s_addr = htonl(0x0a000000 | row.index); // 10.0.0.INDEX
    strcpy(made.name, row.name);
    made.up = row.is != WIFI_DOWN && row.is != TUNNEL_DOWN;
    made.multicast = row.is != NO_MULTICAST;
    made.loopback = row.is == LOOPBACK;
    made.point_to_point = row.is == TUNNEL || row.is == TUNNEL_DOWN;
    made.broadcast = row.is != LOOPBACK && !made.point_to_point;
    made.default_gateway = row.gateway;
    made.tun_tap = row.is == TAP;
    made.type = row.is == CARD || row.is == VIRTUAL_CARD ? ADAPTER_TYPE_ETHERNET : 0;
    made.hardware = row.is == CARD ? HARDWARE : row.is == VIRTUAL_CARD ? NOT_HARDWARE
                                                                       : HARDWARE_NOT_TOLD;
    return made;
}

// Neither through an interface nor where the route leads: each line is refused, and the refusal
// names the adapter in the way, marked where it is down (then -i could not send into it either).
std::string not_sent(const char *in_the_way, bool down = false)
{
    return std::string("(not sent) ") + in_the_way + (down ? ", down" : "");
}

} // namespace

TEST(SendingInterface, TheHostsPeopleHave)
{
    struct {
        const char *host;
        std::vector<interface_row> interfaces;
        unsigned route;     // the index of the route's interface for the group
        std::string chosen; // "": where the route leads, no interface named; or not_sent
    } hosts[] = {
        {"one cable", {{1, "lo", LOOPBACK, false}, {2, "eth0", ETHERNET, true}}, 2, "eth0"},
        {"loopback only, with a route for the group", {{1, "lo", LOOPBACK, false}}, 1, "lo"},
        {"loopback only, not multicast", {{1, "lo", NO_MULTICAST, false}}, 1, ""},
        {"nothing at all", {}, 0, ""},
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
         5, not_sent("tun0")},
        {"VPN beside the group routed to loopback",
         {{1, "lo", LOOPBACK, false}, {5, "tun0", TUNNEL, true}}, 1, "lo"},
        {"VPN up, no route for the group",
         {{1, "lo", LOOPBACK, false}, {5, "tun0", TUNNEL, false}}, 0, not_sent("tun0")},
        {"VPN down, holding the route, the cable pulled",
         {{1, "lo", LOOPBACK, false}, {2, "eth0", WIFI_DOWN, true}, {5, "tun0", TUNNEL_DOWN, true}},
         5, not_sent("tun0", true)},
        {"VPN down, holding the route, beside another VPN that is up",
         {{1, "lo", LOOPBACK, false}, {2, "eth0", WIFI_DOWN, true}, {5, "tun0", TUNNEL_DOWN, true},
          {6, "tap0", TAP, false}},
         5, not_sent("tap0")},
        {"two VPNs down, the route on the second",
         {{1, "lo", LOOPBACK, false}, {5, "tun0", TUNNEL_DOWN, false},
          {6, "tun1", TUNNEL_DOWN, true}},
         6, not_sent("tun1", true)},
        {"VPN down, not holding the route", {{1, "lo", NO_MULTICAST, false},
          {5, "tun0", TUNNEL_DOWN, false}}, 0, ""},
        // A virtual switch's adapter looks like a cable but for the hardware flag.
        {"virtual switch's adapter holding the route",
         {{3, "Ethernet", CARD, true}, {7, "vEthernet (Default Switch)", VIRTUAL_CARD, false}},
         7, "Ethernet"},
        {"virtual switch's adapter beside a VPN that holds the route",
         {{7, "vEthernet (Default Switch)", VIRTUAL_CARD, false}, {3, "Ethernet", CARD, true},
          {9, "VPN", TUNNEL, true}},
         9, "Ethernet"},
        {"external virtual switch, whose adapter holds the LAN's address",
         {{7, "vEthernet (LAN)", VIRTUAL_CARD, true}, {9, "VPN", TUNNEL, false}}, 7,
         "vEthernet (LAN)"},
        // Ethernet-like VPNs: a TAP device, a VPN client's virtual Ethernet adapter.
        {"TAP device holding the default route",
         {{1, "lo", LOOPBACK, false}, {2, "eth0", ETHERNET, false}, {6, "tap0", TAP, true}}, 6,
         "eth0"},
        {"VPN's virtual Ethernet adapter holding the default route",
         {{3, "Ethernet", CARD, false}, {11, "Ethernet 3", VIRTUAL_CARD, true}}, 11, "Ethernet"},
        // A VPN's two half routes, 0.0.0.0/1 and 128.0.0.0/1, take the group's route and leave
        // the LAN's default route in place.
        {"VPN's half routes beside the LAN's default route",
         {{1, "lo", LOOPBACK, false}, {2, "eth0", ETHERNET, true}, {6, "tap0", TAP, false}}, 6,
         "eth0"},
        {"only a TAP device left",
         {{1, "lo", LOOPBACK, false}, {2, "eth0", WIFI_DOWN, false}, {6, "tap0", TAP, true}}, 6,
         not_sent("tap0")},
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
        int in_the_way = adapter_in_the_way(list.data(), (int)list.size(), host.route);
        std::string name = got >= 0 ? list[got].name
                           : may_follow_route(list.data(), (int)list.size(), host.route)
                               ? ""
                               : not_sent(list[in_the_way].name, !list[in_the_way].up);
        EXPECT_EQ(name, host.chosen) << host.host;
    }
}
