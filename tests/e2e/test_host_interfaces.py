"""What the platform layer finds of the host's interfaces (tests/tools/interfaces_probe): each
interface with an IPv4 address once, by its first address, with its state and kind as the system's
tools show them, the ones that hold a default route, and the interface of the route to an address."""
import os
import socket
import subprocess
import unittest

from harness import GROUP, assert_private_namespace, main
from topology import Topology, ip, wait_until_up

PROBE = os.environ.get("INTERFACES_PROBE", "interfaces_probe")
# Whether the platform layer reads the system's default routes, as its build found (ctest sets
# it): where it cannot, no interface is said to hold one.
DEFAULT_ROUTES = os.environ.get("DEFAULT_ROUTES", "1") == "1"
# Whether it asks an interface's driver, which tells TUN and TAP devices (ctest sets it too).
TUN_TAP_DEVICES = os.environ.get("TUN_TAP_DEVICES", "1") == "1"


def probe(*addresses):
    """The probe's interfaces, by name, as (index, address, flags...), and its routes."""
    out = subprocess.run([PROBE, *addresses], check=True, capture_output=True, timeout=10,
                         text=True).stdout
    interfaces, routes = {}, {}
    for line in out.splitlines():
        fields = line.split()
        if fields[0] == "route":
            routes[fields[1]] = int(fields[2])
        else:
            index, name, address, *flags = fields
            interfaces[name] = (int(index), address, tuple(int(f) for f in flags))
    return interfaces, routes


class HostInterfaces(unittest.TestCase):
    def setUp(self):
        assert_private_namespace()
        self.net = Topology()
        self.addCleanup(self.net.close)
        lan = self.net.segment()
        self.net.link("tvlan", lan, "192.0.2.10/24")
        ip("addr", "add", "192.0.2.11/24", "dev", "tvlan", "label", "tvlan:1")
        self.net.link("tvbare", lan)  # no IPv4 address
        self.net.link("tvoff", lan, "198.51.100.10/24")
        ip("link", "set", "tvoff", "down")
        # A cable pulled out: switched on, but the other end is gone.
        port = self.net.link("tvcable", lan, "203.0.113.10/24")
        ip("link", "set", port, "down", netns=self.net.switch)
        wait_until_up("tvcable", up=False)
        self.net.tun("tvvpn", "10.8.0.2", "10.8.0.1")
        ip("route", "add", "default", "dev", "tvvpn")
        self.net.tap("tvtap", "10.9.0.2/24")

    def test_each_interface_once_with_its_state(self):
        found, _ = probe()
        index = socket.if_nametoindex
        gateway, tun_tap = int(DEFAULT_ROUTES), int(TUN_TAP_DEVICES)
        # up multicast loopback point_to_point broadcast default_gateway tun_tap type hardware
        self.assertEqual(found, {
            "lo": (index("lo"), "127.0.0.1", (1, 1, 1, 0, 0, 0, 0, 0, 0)),
            "tvlan": (index("tvlan"), "192.0.2.10", (1, 1, 0, 0, 1, 0, 0, 0, 0)),
            "tvoff": (index("tvoff"), "198.51.100.10", (0, 1, 0, 0, 1, 0, 0, 0, 0)),
            "tvcable": (index("tvcable"), "203.0.113.10", (0, 1, 0, 0, 1, 0, 0, 0, 0)),
            "tvvpn": (index("tvvpn"), "10.8.0.2", (1, 1, 0, 1, 0, gateway, tun_tap, 0, 0)),
            "tvtap": (index("tvtap"), "10.9.0.2", (1, 1, 0, 0, 1, 0, tun_tap, 0, 0)),
        })

    def test_route_interface(self):
        index = socket.if_nametoindex
        # The group's own route (in_netns gives it to loopback), then, without it, the default.
        _, routes = probe(GROUP, "192.0.2.77", "8.8.8.8")
        self.assertEqual(routes, {GROUP: index("lo"), "192.0.2.77": index("tvlan"),
                                  "8.8.8.8": index("tvvpn")})
        ip("route", "del", "224.0.0.0/4")
        ip("route", "del", "default")
        _, routes = probe(GROUP)
        self.assertEqual(routes, {GROUP: 0})
        ip("route", "add", "default", "via", "192.0.2.1", "dev", "tvlan")
        found, routes = probe(GROUP)
        self.assertEqual(routes, {GROUP: index("tvlan")})
        self.assertEqual([name for name, entry in found.items() if entry[2][5]],
                         ["tvlan"] if DEFAULT_ROUTES else [])


if __name__ == "__main__":
    main()
