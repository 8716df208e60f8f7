"""The interface quellis sends through, on the hosts people have: a laptop whose VPN holds the
default route (a TUN device held open here, that counts what goes into it) beside its LAN, a second
segment chosen with -i by name or address, a -i that names nothing, and a link that goes away and
comes back as a new interface while the sender runs, chosen or not."""
import socket
import subprocess
import unittest

from harness import (PROMPT_UTF8, QUELLIS, c_locale_env, end_process, main, read_exactly,
                     sent_utf8)
from topology import group_packets, ip, laptop_with_a_vpn_and_a_lab


def type_line(sender, line):
    sender.stdin.write(line + b"\n")
    sender.stdin.flush()


def sending_line(name, address):
    return f"quellis: sending through {name} {address}\n".encode()


class Laptop(unittest.TestCase):
    """The laptop: tvlan on the office LAN (host A), tvlab on a lab segment (host B), and a VPN's
    TUN device that holds the default route, and so the group's: no route of the group's own."""

    def setUp(self):
        self.net, self.lan, self.a, self.b, self.tun = laptop_with_a_vpn_and_a_lab(self)

    def run_sender(self, arguments, lines):
        return subprocess.run([QUELLIS, *arguments], input=b"".join(l + b"\n" for l in lines),
                              capture_output=True, timeout=20, env=c_locale_env())

    def start_sender(self, arguments, stdout=subprocess.DEVNULL):
        """A sender that reads the lines as the test types them; ended, if it still runs, and its
        pipes closed when the test ends."""
        sender = subprocess.Popen([QUELLIS, *arguments], stdin=subprocess.PIPE, stdout=stdout,
                                  stderr=subprocess.PIPE, env=c_locale_env())
        self.addCleanup(end_process, sender)
        return sender

    def bring_lan_back(self):
        """Makes tvlan again, a new interface on the LAN. The system tells of the new link's
        carrier a moment after it is made, and until then the route's interface, the tunnel, is
        all there is: Topology.link returns once the link is up."""
        self.net.link("tvlan", self.lan, "192.0.2.10/24")

    def test_the_lan_hears_every_line_and_the_tunnel_nothing(self):
        # -i by name or address sends through that interface only; without it, the LAN's,
        # which the route (the tunnel's) is not.
        lines = [b"one", b"\xed\x95\x9c\xea\xb8\x80", b"three"]
        cases = [
            ([], "tvlan", "192.0.2.10"),
            (["-i", "tvlab"], "tvlab", "198.51.100.10"),
            (["--interface=198.51.100.10"], "tvlab", "198.51.100.10"),
            (["--interface", "192.0.2.10"], "tvlan", "192.0.2.10"),
        ]
        for arguments, name, address in cases:
            with self.subTest(arguments=arguments):
                done = self.run_sender(arguments, lines)
                self.assertEqual((done.returncode, done.stderr), (0, sending_line(name, address)))
                heard_a = self.a.until_marker("192.0.2.10")
                heard_b = self.b.until_marker("198.51.100.10")
                wanted = [(address, line) for line in lines]
                self.assertEqual((heard_a, heard_b),
                                 (wanted, []) if name == "tvlan" else ([], wanted))
                self.assertEqual(group_packets(self.tun), 0)

    def test_a_choice_the_host_lacks_is_a_usage_error(self):
        for choice in ["tvnone", "203.0.113.99", "", "tvlan "]:
            for arguments in (["-i", choice], [f"--interface={choice}"]):
                with self.subTest(arguments=arguments):
                    done = self.run_sender(arguments, [b"never sent"])
                    self.assertEqual((done.returncode, done.stdout), (2, b""))
                    # One line, that names the choice.
                    self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                    self.assertTrue(done.stderr.startswith(b"quellis: "), done.stderr)
                    self.assertIn(f": {choice} ".encode(), done.stderr)
                    self.assertEqual(self.a.until_marker("192.0.2.10"), [])
                    self.assertEqual(self.b.until_marker("198.51.100.10"), [])
                    self.assertEqual(group_packets(self.tun), 0)

    def test_a_link_that_comes_back_as_a_new_interface(self):
        # The LAN alone: with the lab there too, the rule's first of the kind would be the lab's
        # once the LAN's link comes back after it.
        ip("link", "del", "tvlab")
        sender = self.start_sender([])
        type_line(sender, b"before")
        self.assertEqual(self.a.heard(20), ("192.0.2.10", b"before"))
        old = socket.if_nametoindex("tvlan")
        ip("link", "del", "tvlan")
        self.bring_lan_back()
        self.assertNotEqual(socket.if_nametoindex("tvlan"), old)
        # However soon after the change, no line goes through the interface that has gone,
        # nor into the tunnel: each reaches the LAN through the new one.
        for number in range(5):
            line = b"after %d" % number
            type_line(sender, line)
            self.assertEqual(self.a.heard(20), ("192.0.2.10", line))
        sender.stdin.close()
        self.assertEqual(sender.wait(timeout=20), 0)
        self.assertEqual(sender.stderr.read(), sending_line("tvlan", "192.0.2.10") * 2)
        self.assertEqual(self.a.until_marker("192.0.2.10"), [])
        self.assertEqual(group_packets(self.tun), 0)

    def test_a_chosen_link_that_goes_away_is_waited_for(self):
        # Chosen with -i, the link is not replaced while it is gone: each send fails and says so,
        # and once a link of that name is back the lines go through it again.
        sender = self.start_sender(["-i", "tvlan"], stdout=subprocess.PIPE)
        type_line(sender, b"before")
        self.assertEqual(self.a.heard(20), ("192.0.2.10", b"before"))
        ip("link", "del", "tvlan")
        type_line(sender, b"while gone")
        # The failure is reported once the sender has tried: its next prompt follows it.
        read_exactly(sender.stdout, PROMPT_UTF8 + sent_utf8(6) + PROMPT_UTF8 +
                     b"[sendto()] No such device\n" + PROMPT_UTF8)
        self.bring_lan_back()
        type_line(sender, b"back")
        self.assertEqual(self.a.heard(20), ("192.0.2.10", b"back"))
        sender.stdin.close()
        self.assertEqual(sender.wait(timeout=20), 1)  # one send failed
        self.assertEqual(sender.stderr.read(), sending_line("tvlan", "192.0.2.10") * 2)
        self.assertEqual(self.a.until_marker("192.0.2.10"), [])
        self.assertEqual(self.b.until_marker("198.51.100.10"), [])
        self.assertEqual(group_packets(self.tun), 0)


if __name__ == "__main__":
    main()
