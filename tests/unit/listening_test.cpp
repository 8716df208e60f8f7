#include <gtest/gtest.h>

#include <string.h>

#include "channel_sockets.h"

static host_interface host(unsigned index, const char *name, const char *address,
                                const char *kind)
{
    host_interface on;
    memset(&on, 0, sizeof on);
    on.index = index;
    on.address.s_addr = inet_addr(address);
    snprintf(on.name, sizeof on.name, "%s", name);
    on.up = strchr(kind, 'd') == NULL; // d: down
    on.multicast = strchr(kind, 'n') == NULL; // n: no multicast
    on.loopback = strchr(kind, 'l') != NULL;
    on.point_to_point = strchr(kind, 'p') != NULL;
    on.broadcast = !on.loopback && !on.point_to_point;
    on.tun_tap = strchr(kind, 't') != NULL; // t: a TAP device
    // h and v: a Windows Ethernet adapter that is hardware, or not (a VPN's)
    bool card = strchr(kind, 'h') != NULL, virtual_card = strchr(kind, 'v') != NULL;
    on.type = card || virtual_card ? ADAPTER_TYPE_ETHERNET : 0;
    on.hardware = card ? HARDWARE : virtual_card ? NOT_HARDWARE : HARDWARE_NOT_TOLD;
    return on;
}

static bool named_by(const host_interface *on, const char *choice)
{
    return strcmp(on->name, choice) == 0;
}

static std::string chosen_names(const std::vector<host_interface> &all, unsigned route,
                                std::vector<const char *> chosen = {})
{
    std::vector<host_interface> out(all.size());
    int count = choose_listening(all.data(), (int)all.size(), route, chosen.data(),
                                 chosen.size(), named_by, out.data());
    std::string names;
    for (int i = 0; i < count; i++)
        names += (i > 0 ? " " : "") + std::string(out[i].name);
    return names;
}

TEST(Listening, WhereTheGroupCanReach)
{
    const std::vector<host_interface> laptop = {
        host(1, "lo", "127.0.0.1", "l"),      host(2, "eth0", "192.168.1.20", ""),
        host(3, "wlan0", "192.168.1.31", ""), host(4, "tun0", "10.8.0.2", "p"),
        host(5, "eth1", "10.1.1.1", "d"),     host(6, "can0", "10.2.2.2", "n"),
    };
    // Every up and multicast-capable one that is neither a loopback nor a tunnel, and the
    // route's interface unless it is a tunnel.
    EXPECT_EQ(chosen_names(laptop, 4), "eth0 wlan0");
    EXPECT_EQ(chosen_names(laptop, 2), "eth0 wlan0");
    EXPECT_EQ(chosen_names(laptop, 1), "lo eth0 wlan0");
    EXPECT_EQ(chosen_names(laptop, 0), "eth0 wlan0");
    // A route through an interface that is down is not listened on.
    EXPECT_EQ(chosen_names(laptop, 5), "eth0 wlan0");
    // Only loopback, with the group's route: as before interfaces were chosen.
    EXPECT_EQ(chosen_names({host(1, "lo", "127.0.0.1", "l")}, 1), "lo");
    EXPECT_EQ(chosen_names({host(1, "lo", "127.0.0.1", "l")}, 0), "");
}

TEST(Listening, OnAVirtualAdapterOnlyWhereNothingElseCarriesTheGroup)
{
    struct {
        const char *host;
        std::vector<host_interface> interfaces;
        unsigned route;
        const char *listened;
    } hosts[] = {
        {"TAP device holding the route, beside the LAN",
         {host(1, "lo", "127.0.0.1", "l"), host(2, "eth0", "192.168.1.20", ""),
          host(7, "tap0", "10.9.0.2", "t")},
         7, "eth0"},
        {"VPN's virtual Ethernet adapter holding the route, beside the card",
         {host(3, "Ethernet", "192.168.1.20", "h"), host(9, "Ethernet 3", "10.9.0.2", "v")}, 9,
         "Ethernet"},
        {"external virtual switch's adapter, the card without an address",
         {host(9, "vEthernet (LAN)", "192.168.1.20", "v"), host(4, "VPN", "10.8.0.2", "p")}, 9,
         "vEthernet (LAN)"},
        {"only the VPN left, holding the route",
         {host(1, "lo", "127.0.0.1", "l"), host(2, "eth0", "192.168.1.20", "d"),
          host(4, "tun0", "10.8.0.2", "p"), host(7, "tap0", "10.9.0.2", "t")},
         4, "tun0"},
        {"only the VPN left, the route elsewhere",
         {host(4, "tun0", "10.8.0.2", "p"), host(7, "tap0", "10.9.0.2", "t")}, 0, ""},
    };
    for (auto &one : hosts)
        EXPECT_EQ(chosen_names(one.interfaces, one.route), one.listened) << one.host;
}

TEST(Listening, OnlyTheChosenThatAreUp)
{
    const std::vector<host_interface> office = {
        host(1, "lo", "127.0.0.1", "l"), host(2, "eth0", "192.168.1.20", ""),
        host(3, "tun0", "10.8.0.2", "p"), host(4, "eth1", "10.1.1.1", "d"),
    };
    EXPECT_EQ(chosen_names(office, 2, {"tun0"}), "tun0");
    EXPECT_EQ(chosen_names(office, 2, {"lo", "eth0"}), "lo eth0");
    EXPECT_EQ(chosen_names(office, 2, {"eth1"}), "");
    EXPECT_EQ(chosen_names(office, 2, {"wlan9"}), "");
}

TEST(Listening, InTheOrderOfTheIndexes)
{
    const std::vector<host_interface> listed = {
        host(7, "eth2", "10.0.0.7", ""), host(3, "eth0", "10.0.0.3", ""),
        host(5, "eth1", "10.0.0.5", ""), host(1, "lo", "127.0.0.1", "l"),
    };
    EXPECT_EQ(chosen_names(listed, 1), "lo eth0 eth1 eth2");
}
