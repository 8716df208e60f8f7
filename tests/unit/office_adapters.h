// The network adapters of the PCs in a Korean office, each with the values its system reports for
// it (IfType and the hardware flag on Windows, the link's flags and its driver on Linux), for the
// tests of the rules that choose among them.
#pragma once

#include <string.h>

#include <vector>

#include "interfaces.h"

struct adapter_kind {
    const char *name; // as ipconfig or ip shows it
    unsigned type;
    adapter_hardware hardware;
    bool point_to_point;
    bool broadcast;
    bool tun_tap;
    bool loopback;
};

// Windows: the PC's own network card, a laptop's Wi-Fi, a dock's USB Ethernet.
const adapter_kind WIN_ETHERNET = {"\xec\x9d\xb4\xeb\x8d\x94\xeb\x84\xb7", ADAPTER_TYPE_ETHERNET,
                                   HARDWARE, false, true, false, false};
const adapter_kind WIN_WIFI = {"Wi-Fi", ADAPTER_TYPE_WIFI, HARDWARE, false, true, false, false};
const adapter_kind WIN_USB_ETHERNET = {"\xec\x9d\xb4\xeb\x8d\x94\xeb\x84\xb7 2",
                                       ADAPTER_TYPE_ETHERNET, HARDWARE, false, true, false, false};
// The virtual Ethernet adapter that most VPN clients add: an Ethernet adapter but for the flag.
const adapter_kind WIN_VPN_ETHERNET = {"\xec\x9d\xb4\xeb\x8d\x94\xeb\x84\xb7 3",
                                       ADAPTER_TYPE_ETHERNET, NOT_HARDWARE, false, true, false,
                                       false};
// Other VPN clients' adapters: of the proprietary virtual type (a tunnel of the VPN's own driver
// gives it too), or of no named type.
const adapter_kind WIN_VPN_VIRTUAL = {"vpn-office", ADAPTER_TYPE_PROP_VIRTUAL, NOT_HARDWARE,
                                      false, true, false, false};
const adapter_kind WIN_VPN_OTHER = {"\xec\x9d\xb4\xeb\x8d\x94\xeb\x84\xb7 4", ADAPTER_TYPE_OTHER,
                                    NOT_HARDWARE, false, true, false, false};
// A VPN connection of Windows's own, and a tunnel of the IP-in-IP kind.
const adapter_kind WIN_PPP = {"\xec\x82\xac\xeb\x82\xb4 VPN", ADAPTER_TYPE_PPP, NOT_HARDWARE,
                              true, false, false, false};
const adapter_kind WIN_TUNNEL = {"tunnel", ADAPTER_TYPE_TUNNEL, NOT_HARDWARE, true, false, false,
                                 false};
// A virtual machines' switch: the host's adapter on its own internal network, and on an external
// switch, which takes over the network card (that then has no address) and holds the LAN's.
const adapter_kind WIN_SWITCH_INTERNAL = {"vEthernet (Default Switch)", ADAPTER_TYPE_ETHERNET,
                                          NOT_HARDWARE, false, true, false, false};
const adapter_kind WIN_SWITCH_EXTERNAL = {"vEthernet (LAN)", ADAPTER_TYPE_ETHERNET, NOT_HARDWARE,
                                          false, true, false, false};
const adapter_kind WIN_LOOPBACK = {"Loopback Pseudo-Interface 1", ADAPTER_TYPE_LOOPBACK,
                                   NOT_HARDWARE, false, false, false, true};
// Wine: a link of the Linux host (a veth here) and a TAP device as Ethernet adapters, a TUN
// device as an adapter of no named type, each of them hardware, as Wine reports them.
const adapter_kind WINE_LINK = {"tvlan", ADAPTER_TYPE_ETHERNET, HARDWARE, false, true, false,
                                false};
const adapter_kind WINE_TAP = {"tvtap", ADAPTER_TYPE_ETHERNET, HARDWARE, false, true, false,
                               false};
const adapter_kind WINE_TUN = {"tvvpn", ADAPTER_TYPE_OTHER, HARDWARE, false, true, false, false};

// Linux: a network card, Wi-Fi, a dock's USB Ethernet, a bridge for containers.
const adapter_kind LINUX_ETHERNET = {"enp0s31f6", 0, HARDWARE_NOT_TOLD, false, true, false, false};
const adapter_kind LINUX_WIFI = {"wlp2s0", 0, HARDWARE_NOT_TOLD, false, true, false, false};
const adapter_kind LINUX_USB_ETHERNET = {"enx00e04c680001", 0, HARDWARE_NOT_TOLD, false, true,
                                         false, false};
const adapter_kind LINUX_BRIDGE = {"docker0", 0, HARDWARE_NOT_TOLD, false, true, false, false};
// A VPN's TUN device, an Ethernet-like VPN's TAP device, a tunnel of the kernel's own (no tun
// driver, point-to-point), a PPP link.
const adapter_kind LINUX_TUN = {"tun0", 0, HARDWARE_NOT_TOLD, true, false, true, false};
const adapter_kind LINUX_TAP = {"tap0", 0, HARDWARE_NOT_TOLD, false, true, true, false};
const adapter_kind LINUX_KERNEL_TUNNEL = {"wg0", 0, HARDWARE_NOT_TOLD, true, false, false, false};
const adapter_kind LINUX_PPP = {"ppp0", 0, HARDWARE_NOT_TOLD, true, false, false, false};
const adapter_kind LINUX_LOOPBACK = {"lo", 0, HARDWARE_NOT_TOLD, false, false, false, true};

// One adapter of a host, as the platform layer lists it: up and able to carry multicast unless
// said otherwise.
struct host_adapter {
    const adapter_kind *kind;
    unsigned index;
    const char *address;
    bool up = true;
    bool default_gateway = false;
    bool multicast = true;
};

inline host_interface listed(const host_adapter &row)
{
    host_interface made;
    memset(&made, 0, sizeof made);
    made.index = row.index;
    made.address.s_addr = inet_addr(row.address);
    strcpy(made.name, row.kind->name);
    made.up = row.up;
    made.multicast = row.multicast;
    made.loopback = row.kind->loopback;
    made.point_to_point = row.kind->point_to_point;
    made.broadcast = row.kind->broadcast;
    made.default_gateway = row.default_gateway;
    made.tun_tap = row.kind->tun_tap;
    made.type = row.kind->type;
    made.hardware = row.kind->hardware;
    return made;
}

inline std::vector<host_interface> listed(const std::vector<host_adapter> &rows)
{
    std::vector<host_interface> made;
    for (const host_adapter &row : rows)
        made.push_back(listed(row));
    return made;
}
