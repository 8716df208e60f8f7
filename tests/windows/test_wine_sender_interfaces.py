"""quellis.exe under Wine on the laptop of the Linux sender's interface tests: a LAN beside a
TUN device that holds the default route, and a lab segment. Wine lists the namespace's interfaces
by their Linux names (tvlan, tvlab): -i chooses by name or address, the segment chosen hears every
line and the tunnel none, and a name the host lacks is a usage error. Wine shows the TUN device as
an adapter of no named type, which is no LAN, so that without -i the LAN is chosen. Wine cannot
show an adapter's Korean name: it lists a Linux link named in UTF-8 Hangul under a name of other
characters."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

import wine_prefix
from harness import end_process, read_until
from program_texts import program_text
from topology import group_packets, ip, lan_made_again, laptop_with_a_vpn_and_a_lab, type_line
from wine_prefix import QUELLIS_EXE

wine = None
setUpModule, tearDownModule = wine_prefix.for_module(globals())


class WineLaptop(unittest.TestCase):
    def setUp(self):
        self.net, self.lan, self.a, self.b, self.tun = laptop_with_a_vpn_and_a_lab(self)

    def bring_lan_back(self):
        lan_made_again(self.net, self.lan)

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
            # Adapter names match in any case, as Windows has them.
            (["-i", "TVLAB"], "tvlab", "198.51.100.10", "en"),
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


    def start_sender(self, arguments):
        """quellis.exe reading the lines as the test types them; ended, if it still runs, when
        the test ends."""
        sender = subprocess.Popen(wine.command(QUELLIS_EXE) + arguments, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=wine.env,
                                  preexec_fn=wine_prefix.die_with_test)
        self.addCleanup(end_process, sender)
        return sender

    def refused(self, sender, text_id, **values):
        """Waits for the line that refuses a line, as the sender prints it."""
        said = program_text(text_id, "en", "windows", program="quellis", **values)
        said = said.replace("\n", "\r\n").encode("cp949")
        read_until(sender.stdout.fileno(), lambda got: said in got, timeout=60, what=said)

    def test_a_chosen_adapter_made_again_or_without_its_address(self):
        # Made again under a new index, the adapter is told to the socket again: Windows refused
        # every line after it came back (10022) where the socket still named the one gone. Without
        # its address, each line is refused and nothing goes out from 0.0.0.0.
        for gone in ("made again", "address"):
            with self.subTest(gone=gone):
                sender = self.start_sender(["-i", "tvlan"])
                type_line(sender, b"before")
                self.assertEqual(self.a.heard(60), ("192.0.2.10", b"before"))
                if gone == "made again":
                    ip("link", "del", "tvlan")
                    self.bring_lan_back()
                else:
                    ip("addr", "del", "192.0.2.10/24", "dev", "tvlan")
                    type_line(sender, b"while gone")
                    self.refused(sender, "TEXT_NOT_SENT_NOT_THERE", interface="tvlan")
                    ip("addr", "add", "192.0.2.10/24", "dev", "tvlan")
                for number in range(3):
                    line = b"after %d" % number
                    type_line(sender, line)
                    self.assertEqual(self.a.heard(60), ("192.0.2.10", line))
                sender.stdin.close()
                self.assertEqual(sender.wait(timeout=60), 0 if gone == "made again" else 1)
                self.assertEqual(self.a.until_marker("192.0.2.10"), [])
                self.assertEqual(group_packets(self.tun), 0)

    def test_only_the_vpn_left(self):
        # Wine shows the TUN device as an adapter of no named type: no LAN. With nothing else
        # left, each line is refused, and none goes into the tunnel.
        ip("link", "del", "tvlab")
        sender = self.start_sender([])
        type_line(sender, b"before")
        self.assertEqual(self.a.heard(60), ("192.0.2.10", b"before"))
        ip("link", "del", "tvlan")
        type_line(sender, b"into the vpn?")
        self.refused(sender, "TEXT_NOT_SENT_ONLY_VIRTUAL", interfaces="tvvpn", interface="tvvpn")
        self.bring_lan_back()
        type_line(sender, b"back")
        self.assertEqual(self.a.heard(60), ("192.0.2.10", b"back"))
        sender.stdin.close()
        self.assertEqual(sender.wait(timeout=60), 1)
        self.assertEqual(self.a.until_marker("192.0.2.10"), [])
        self.assertEqual(group_packets(self.tun), 0)


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
