"""What the Windows platform layer finds of the host's interfaces under Wine (interfaces_probe.exe):
a link of the Linux host as an Ethernet adapter, a TUN device as an adapter of no named type, which
the rule for VPNs and virtual adapters counts as no LAN, and a TAP device as Ethernet, which it
cannot tell from a cable. Every adapter but loopback is hardware as Wine reports it; the adapter
table of the unit tests (tests/unit/office_adapters.h) holds the same values."""
import os
import unittest

import wine_prefix
from wine_prefix import WINDOWS_PROGRAMS
from topology import Topology

PROBE_EXE = os.path.join(WINDOWS_PROGRAMS, "interfaces_probe.exe")
ETHERNET, LOOPBACK, OTHER = 6, 24, 1
HARDWARE, NOT_HARDWARE = 1, 2

wine = None
setUpModule, tearDownModule = wine_prefix.for_module(globals())


class WineHostInterfaces(unittest.TestCase):
    def test_the_kinds_wine_reports(self):
        net = Topology()
        self.addCleanup(net.close)
        net.link("tvlan", net.segment(), "192.0.2.10/24")
        net.tun("tvvpn", "10.8.0.2", "10.8.0.1")
        net.tap("tvtap", "10.9.0.2/24")
        done = wine.run(PROBE_EXE)
        self.assertEqual(done.returncode, 0, done.stderr)
        # INDEX NAME ADDRESS up multicast loopback point_to_point broadcast default_gateway tun_tap
        # TYPE HARDWARE
        found = {}
        for line in done.stdout.decode().splitlines():
            fields = line.split()
            found[fields[1]] = (fields[2], int(fields[10]), int(fields[11]))
        self.assertEqual(found, {
            "lo": ("127.0.0.1", LOOPBACK, NOT_HARDWARE),
            "tvlan": ("192.0.2.10", ETHERNET, HARDWARE),
            "tvvpn": ("10.8.0.2", OTHER, HARDWARE),
            "tvtap": ("10.9.0.2", ETHERNET, HARDWARE),
        })


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    wine_prefix.skip_unless_built_with_unit_tests(PROBE_EXE)
    unittest.main()
