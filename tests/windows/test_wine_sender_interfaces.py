"""quellis.exe under Wine on the laptop of the Linux sender's interface tests: a LAN beside a
TUN device that holds the default route, and a lab segment. Wine lists the namespace's interfaces
by their Linux names (tvlan, tvlab): -i chooses by name or address, the segment chosen hears every
line and the tunnel none, and a name the host lacks is a usage error. Wine shows the TUN device as
an adapter of no named type, which is no LAN, so that without -i the LAN is chosen. Wine cannot
show an adapter's Korean name: it lists a Linux link named in UTF-8 Hangul under a name of other
characters."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

import wine_prefix
from program_texts import program_text
from topology import group_packets, laptop_with_a_vpn_and_a_lab
from wine_prefix import QUELLIS_EXE

wine = None
setUpModule, tearDownModule = wine_prefix.for_module(globals())


class WineLaptop(unittest.TestCase):
    def setUp(self):
        self.net, self.lan, self.a, self.b, self.tun = laptop_with_a_vpn_and_a_lab(self)

    def env(self, language):
        # Wine's own English in C.UTF-8; the Korean setting otherwise, where the line names the
        # network adapter as Windows does.
        return wine.korean_env(self) if language == "ko" else wine.env

    def test_the_chosen_segment_hears_every_line_and_the_tunnel_nothing(self):
        lines = [b"one", "한글".encode("cp949")]
        cases = [
            ([], "tvlan", "192.0.2.10", "en"),
            (["-i", "tvlan"], "tvlan", "192.0.2.10", "en"),
            (["-i", "tvlab"], "tvlab", "198.51.100.10", "en"),
            (["--interface=192.0.2.10"], "tvlan", "192.0.2.10", "en"),
            (["-i", "tvlab"], "tvlab", "198.51.100.10", "ko"),
        ]
        for arguments, name, address, language in cases:
            with self.subTest(arguments=arguments, language=language):
                done = wine.run(QUELLIS_EXE, b"".join(l + b"\r\n" for l in lines),
                                args=arguments, env=self.env(language))
                said = program_text("TEXT_SENDING_THROUGH", language, "windows",
                                    program="quellis", interfaces=f"{name} {address}")
                self.assertEqual((done.returncode, done.stderr),
                                 (0, said.replace("\n", "\r\n").encode("cp949")))
                heard_a = self.a.until_marker("192.0.2.10")
                heard_b = self.b.until_marker("198.51.100.10")
                wanted = [(address, line) for line in lines]
                self.assertEqual((heard_a, heard_b),
                                 (wanted, []) if name == "tvlan" else ([], wanted))
                self.assertEqual(group_packets(self.tun), 0)

    def test_a_choice_the_host_lacks_is_a_usage_error(self):
        for choice, language in [("tvnone", "en"), ("203.0.113.99", "en"), ("tvnone", "ko")]:
            with self.subTest(choice=choice, language=language):
                done = wine.run(QUELLIS_EXE, b"never sent\r\n", args=["-i", choice],
                                env=self.env(language))
                # With what the host has, as Wine lists the namespace's links.
                said = program_text("TEXT_UNKNOWN_INTERFACE", language, "windows",
                                    program="quellis", interface=choice,
                                    interfaces="lo 127.0.0.1, tvlan 192.0.2.10, "
                                               "tvlab 198.51.100.10, tvvpn 10.8.0.2")
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (2, b"", said.replace("\n", "\r\n").encode("cp949")))
                self.assertEqual(self.a.until_marker("192.0.2.10"), [])
                self.assertEqual(self.b.until_marker("198.51.100.10"), [])
                self.assertEqual(group_packets(self.tun), 0)


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
