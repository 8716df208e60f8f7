// Which of the host's interfaces are VPNs' and other virtual adapters, not a LAN: the group's
// datagrams sent into one reach nobody in the office, and a receiver that joins there sends its
// membership reports into the tunnel.
#pragma once

#include "interfaces.h"

// Whether on, one of the host's interfaces (all, count of them, on among them), is a VPN's or
// another virtual adapter, by every sign the system gives: a point-to-point link; a TUN or TAP
// device; an adapter of a tunnel's, PPP's, a proprietary virtual or an unnamed (other) type; or
// one that the system says is not hardware, where an adapter that it says is hardware has an
// IPv4 address too. The last keeps a virtual switch's adapter that holds the LAN's address on a
// host whose network card, bound to the switch, has none. A loopback is none of them.
bool virtual_adapter(const host_interface *on, const host_interface *all, int count);
