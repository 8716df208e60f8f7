// Which adapters of an office's PCs are a LAN and which are VPNs' and other virtual adapters.
#include <gtest/gtest.h>

#include <string>

#include "office_adapters.h"
#include "virtual_adapter.h"

TEST(VirtualAdapter, TheOfficesPCs)
{
    struct {
        const char *host;
        std::vector<host_adapter> adapters;
        const char *lan; // the names of those that are a LAN, the rest being virtual
    } hosts[] = {
        {"Windows desktop with a VPN client, a virtual machines' switch and a dial-up VPN",
         {{&WIN_LOOPBACK, 1, "127.0.0.1"}, {&WIN_ETHERNET, 12, "192.168.10.21"},
          {&WIN_VPN_ETHERNET, 17, "10.212.134.5"}, {&WIN_SWITCH_INTERNAL, 31, "172.25.80.1"},
          {&WIN_PPP, 40, "10.0.99.3"}},
         "Loopback Pseudo-Interface 1, \xec\x9d\xb4\xeb\x8d\x94\xeb\x84\xb7"},
        {"Windows laptop in its dock, with two VPN clients",
         {{&WIN_WIFI, 8, "192.168.10.77"}, {&WIN_USB_ETHERNET, 23, "192.168.10.78"},
          {&WIN_VPN_VIRTUAL, 45, "10.8.0.2"}, {&WIN_VPN_OTHER, 46, "10.9.0.2"},
          {&WIN_TUNNEL, 50, "10.10.0.2"}},
         "Wi-Fi, \xec\x9d\xb4\xeb\x8d\x94\xeb\x84\xb7 2"},
        // The card is bound to the external switch and has no address: the switch's adapter is
        // the LAN, as long as no other hardware holds an address.
        {"Windows PC on a virtual machines' external switch",
         {{&WIN_LOOPBACK, 1, "127.0.0.1"}, {&WIN_SWITCH_EXTERNAL, 19, "192.168.10.30"},
          {&WIN_VPN_VIRTUAL, 45, "10.8.0.2"}},
         "Loopback Pseudo-Interface 1, vEthernet (LAN)"},
        {"Windows laptop on an external switch, its Wi-Fi connected too",
         {{&WIN_SWITCH_EXTERNAL, 19, "192.168.10.30"}, {&WIN_WIFI, 8, "192.168.10.77"}},
         "Wi-Fi"},
        // With no hardware adapter that has an address, a VPN's virtual Ethernet adapter cannot be
        // told from an external switch's: only its type would tell.
        {"Windows PC with only the VPN left",
         {{&WIN_VPN_ETHERNET, 17, "10.212.134.5"}, {&WIN_VPN_OTHER, 46, "10.9.0.2"}},
         "\xec\x9d\xb4\xeb\x8d\x94\xeb\x84\xb7 3"},
        // Under Wine a TAP device cannot be told from a cable.
        {"Wine on a Linux laptop with a TUN and a TAP device",
         {{&WINE_LINK, 3, "192.0.2.10"}, {&WINE_TUN, 4, "10.8.0.2"}, {&WINE_TAP, 5, "10.9.0.2"}},
         "tvlan, tvtap"},
        {"Linux laptop in its dock, with every kind of VPN",
         {{&LINUX_LOOPBACK, 1, "127.0.0.1"}, {&LINUX_ETHERNET, 2, "192.168.10.40"},
          {&LINUX_WIFI, 3, "192.168.10.41"}, {&LINUX_USB_ETHERNET, 4, "192.168.10.42"},
          {&LINUX_BRIDGE, 5, "172.17.0.1"}, {&LINUX_TUN, 6, "10.8.0.2"},
          {&LINUX_TAP, 7, "10.9.0.2"}, {&LINUX_KERNEL_TUNNEL, 8, "10.10.0.2"},
          {&LINUX_PPP, 9, "10.11.0.2"}},
         "lo, enp0s31f6, wlp2s0, enx00e04c680001, docker0"},
    };
    for (auto &host : hosts) {
        std::vector<host_interface> all = listed(host.adapters);
        std::string lan;
        for (const host_interface &on : all)
            if (!virtual_adapter(&on, all.data(), (int)all.size()))
                lan += (lan.empty() ? "" : ", ") + std::string(on.name);
        EXPECT_EQ(lan, host.lan) << host.host;
    }
}
