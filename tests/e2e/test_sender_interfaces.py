"""The interface quellis sends through, on the hosts people have: a laptop whose VPN holds the
default route (a TUN device held open here, that counts what goes into it) beside its LAN, a second
segment chosen with -i by name or address or both at once, a -i that names nothing, the default
route moved into the VPN while the sender runs, the VPN left alone, and a link that goes away, loses
its address, or comes back as a new interface while the sender runs, chosen or not."""
import json
import os
import socket
import subprocess
import unittest

from harness import (PROMPT_UTF8, QUELLIS, assert_private_namespace, c_locale_env, end_process,
                     main, read_exactly, sent_utf8)
from topology import (VPNS, Peer, Topology, group_packets, ip, lan_beside_a_vpn, lan_made_again,
                      laptop_with_a_vpn_and_a_lab, skip_unless_told_apart, type_line,
                      without_the_groups_route)


# The build follows the system's notices of links, addresses and routes (rtnetlink).
NOTICES = os.environ.get("INTERFACE_NOTICES", "1") == "1"


def sent_into(link):
    """The packets the system handed to link to send, and those it dropped there."""
    shown = subprocess.run(["ip", "-s", "-j", "link", "show", link], capture_output=True,
                           check=True, timeout=10).stdout
    tx = json.loads(shown)[0]["stats64"]["tx"]
    return tx["packets"], tx["dropped"]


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
        lan_made_again(self.net, self.lan)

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
        # One line, that names the choice and what the host has.
        there = b"lo 127.0.0.1, tvlan 192.0.2.10, tvlab 198.51.100.10, tvvpn 10.8.0.2"
        for choice in ["tvnone", "203.0.113.99", "", "tvlan "]:
            for arguments in (["-i", choice], [f"--interface={choice}"], ["-i", "tvlan", "-i", choice]):
                with self.subTest(arguments=arguments):
                    done = self.run_sender(arguments, [b"never sent"])
                    self.assertEqual((done.returncode, done.stdout, done.stderr),
                                     (2, b"", b"quellis: no such interface on this host: \"%s\" "
                                      b"(see quellis --help); it has %s\n"
                                      % (choice.encode(), there)))
                    self.assertEqual(self.a.until_marker("192.0.2.10"), [])
                    self.assertEqual(self.b.until_marker("198.51.100.10"), [])
                    self.assertEqual(group_packets(self.tun), 0)

    def test_two_segments_chosen_hear_each_line_once(self):
        # A laptop on two segments: each line once through each, one confirmation; a segment
        # that goes away fails its sends, named, and the other still hears every line.
        sender = self.start_sender(["-i", "tvlan", "-i", "198.51.100.10"], stdout=subprocess.PIPE)
        type_line(sender, b"both")
        read_exactly(sender.stdout, PROMPT_UTF8 + sent_utf8(4) + PROMPT_UTF8)
        self.assertEqual(self.a.heard(20), ("192.0.2.10", b"both"))
        self.assertEqual(self.b.heard(20), ("198.51.100.10", b"both"))
        ip("link", "del", "tvlab")
        type_line(sender, b"one")
        read_exactly(sender.stdout, b"quellis: not sent: 198.51.100.10 is down or has no IPv4 "
                     b"address\n" + sent_utf8(3) + PROMPT_UTF8)
        self.assertEqual(self.a.heard(20), ("192.0.2.10", b"one"))
        sender.stdin.close()
        self.assertEqual(sender.wait(timeout=20), 1)
        # The sender's line, said again once it was no longer true.
        self.assertEqual(sender.stderr.read(),
                         sending_line("tvlan", "192.0.2.10, tvlab 198.51.100.10") +
                         sending_line("tvlan", "192.0.2.10"))
        self.assertEqual(self.a.until_marker("192.0.2.10"), [])
        self.assertEqual(group_packets(self.tun), 0)

    def test_one_interface_chosen_twice_hears_each_line_once(self):
        # By its name and by its address: one interface, and each line goes out through it once.
        done = self.run_sender(["-i", "tvlan", "-i", "192.0.2.10"], [b"one", b"two"])
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, PROMPT_UTF8 + sent_utf8(3) + PROMPT_UTF8 + sent_utf8(3) + PROMPT_UTF8,
                          sending_line("tvlan", "192.0.2.10")))
        self.assertEqual(self.a.until_marker("192.0.2.10"),
                         [("192.0.2.10", b"one"), ("192.0.2.10", b"two")])

    def test_the_default_route_moved_into_the_vpn_while_sending(self):
        # The LAN holds the route at start; each move of the default route between it and the
        # tunnel comes between two lines. Not one line goes into the tunnel, and the sender's
        # line is said once the LAN is no longer the route's, without a person at a terminal.
        ip("link", "del", "tvlab")
        ip("route", "replace", "default", "via", "192.0.2.1", "dev", "tvlan")
        sender = self.start_sender([])
        for number in range(6):
            line = b"line %d" % number
            type_line(sender, line)
            self.assertEqual(self.a.heard(20), ("192.0.2.10", line))
            if number % 2 == 0:
                ip("route", "replace", "default", "dev", "tvvpn")
            else:
                ip("route", "replace", "default", "via", "192.0.2.1", "dev", "tvlan")
        sender.stdin.close()
        self.assertEqual(sender.wait(timeout=20), 0)
        # Without the system's notices (the portable build) a move is seen at a look, every 2 s:
        # the lines still go where they went, but the line on standard error may come later.
        if NOTICES:
            self.assertEqual(sender.stderr.read(), sending_line("tvlan", "192.0.2.10"))
        self.assertEqual(self.a.until_marker("192.0.2.10"), [])
        self.assertEqual(group_packets(self.tun), 0)

    def vpn_down_holding_the_route(self):
        """The tunnel down, and the route led into another that is down too: a TUN device that
        no VPN client holds open has no carrier."""
        ip("tuntap", "add", "dev", "tvdown", "mode", "tun")
        self.addCleanup(subprocess.run, ["ip", "link", "del", "tvdown"], capture_output=True,
                        timeout=10)
        ip("link", "set", "tvdown", "up")
        ip("addr", "add", "10.9.0.2/24", "dev", "tvdown")
        ip("link", "set", "tvvpn", "down")
        ip("route", "replace", "default", "dev", "tvdown")

    def test_only_the_vpn_left(self):
        # Cable and lab gone: each line is refused, with what to do where the VPN is up, and
        # nothing goes into the tunnel; once the cable is back, the lines reach the LAN again.
        # With the VPN down too there is nothing -i could send into: the refusal says so.
        ip("link", "del", "tvlab")
        cases = [
            ("up", lambda: None,
             b"quellis: not sent: no LAN interface is up, only tvvpn, a VPN's or a virtual "
             b"adapter; to send there, choose it: -i tvvpn\n"),
            ("down", self.vpn_down_holding_the_route,
             b"quellis: not sent: no LAN interface is up, and the route leads into tvdown, a "
             b"VPN's or a virtual adapter that is down too\n"),
        ]
        for vpn, make_it_so, refused in cases:
            with self.subTest(vpn=vpn):
                sender = self.start_sender([], stdout=subprocess.PIPE)
                type_line(sender, b"before")
                self.assertEqual(self.a.heard(20), ("192.0.2.10", b"before"))
                ip("link", "del", "tvlan")
                make_it_so()
                type_line(sender, b"into the vpn?")
                type_line(sender, b"still not")
                read_exactly(sender.stdout, PROMPT_UTF8 + sent_utf8(6) +
                             (PROMPT_UTF8 + refused) * 2 + PROMPT_UTF8)
                self.bring_lan_back()
                type_line(sender, b"back")
                self.assertEqual(self.a.heard(20), ("192.0.2.10", b"back"))
                sender.stdin.close()
                self.assertEqual(sender.wait(timeout=20), 1)
                self.assertEqual(sender.stderr.read(), sending_line("tvlan", "192.0.2.10") * 2)
                self.assertEqual(self.a.until_marker("192.0.2.10"), [])
                self.assertEqual(group_packets(self.tun), 0)
        # Nothing was handed to the tunnel without a carrier either, not even to be dropped.
        self.assertEqual(sent_into("tvdown"), (0, 0))

    def test_a_chosen_vpn_is_sent_into(self):
        # -i names the tunnel: that is where the lines go, and the laptop's LAN hears none. The
        # route's interface, it is not named where no person types the lines.
        done = self.run_sender(["-i", "tvvpn"], [b"to the vpn"])
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(group_packets(self.tun), 1)
        self.assertEqual(self.a.until_marker("192.0.2.10"), [])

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

    def test_a_chosen_link_that_goes_away_or_loses_its_address(self):
        # Chosen with -i, the link is not replaced while it is gone or has no address: each line
        # is refused and says why, nothing goes out from 0.0.0.0, and once the link (made again,
        # a new interface) or its address is back, the lines go through it again.
        refused = b"quellis: not sent: tvlan is down or has no IPv4 address\n"
        cases = [
            ("link", lambda: ip("link", "del", "tvlan"), self.bring_lan_back, 2),
            ("address", lambda: ip("addr", "del", "192.0.2.10/24", "dev", "tvlan"),
             lambda: ip("addr", "add", "192.0.2.10/24", "dev", "tvlan"), 1),
        ]
        for gone, take_away, bring_back, said in cases:
            with self.subTest(gone=gone):
                sender = self.start_sender(["-i", "tvlan"], stdout=subprocess.PIPE)
                type_line(sender, b"before")
                self.assertEqual(self.a.heard(20), ("192.0.2.10", b"before"))
                take_away()
                type_line(sender, b"while gone")
                read_exactly(sender.stdout, PROMPT_UTF8 + sent_utf8(6) + PROMPT_UTF8 + refused +
                             PROMPT_UTF8)
                bring_back()
                type_line(sender, b"back")
                self.assertEqual(self.a.heard(20), ("192.0.2.10", b"back"))
                sender.stdin.close()
                self.assertEqual(sender.wait(timeout=20), 1)  # one line was not sent
                self.assertEqual(sender.stderr.read(), sending_line("tvlan", "192.0.2.10") * said)
                self.assertEqual(self.a.until_marker("192.0.2.10"), [])
                self.assertEqual(self.b.until_marker("198.51.100.10"), [])
                self.assertEqual(group_packets(self.tun), 0)

    def test_a_chosen_link_without_an_address_yet(self):
        # The host has the link, but not its address yet: no usage error; the lines wait for it.
        ip("addr", "del", "192.0.2.10/24", "dev", "tvlan")
        sender = self.start_sender(["-i", "tvlan"], stdout=subprocess.PIPE)
        type_line(sender, b"too soon")
        read_exactly(sender.stdout, PROMPT_UTF8 + b"quellis: not sent: tvlan is down or has no "
                     b"IPv4 address\n" + PROMPT_UTF8)
        ip("addr", "add", "192.0.2.10/24", "dev", "tvlan")
        type_line(sender, b"now")
        self.assertEqual(self.a.heard(20), ("192.0.2.10", b"now"))
        sender.stdin.close()
        self.assertEqual(sender.wait(timeout=20), 1)
        self.assertEqual(sender.stderr.read(), sending_line("tvlan", "192.0.2.10"))
        self.assertEqual(self.a.until_marker("192.0.2.10"), [])


class BesideAVpn(unittest.TestCase):
    """The laptop with its LAN beside a VPN, each way of topology.VPNS: the sender chooses the
    LAN, and nothing of the group goes into the VPN."""

    def test_the_lan_hears_every_line_and_the_vpn_nothing(self):
        assert_private_namespace()
        without_the_groups_route(self)
        lines = [b"one", b"two"]
        for what, kind, routes in VPNS:
            with self.subTest(what), Topology() as net:
                skip_unless_told_apart(self, kind)
                office, vpn = lan_beside_a_vpn(net, kind, routes)
                peer = Peer(office, "192.0.2.20")
                try:
                    vpn.packets()  # what the system sent into it on its own, before the test
                    done = subprocess.run([QUELLIS], input=b"".join(l + b"\n" for l in lines),
                                          capture_output=True, timeout=20, env=c_locale_env())
                    self.assertEqual((done.returncode, done.stderr),
                                     (0, sending_line("tvlan", "192.0.2.10")))
                    self.assertEqual(peer.until_marker("192.0.2.10"),
                                     [("192.0.2.10", line) for line in lines])
                finally:
                    peer.close()
                self.assertEqual(vpn.group_datagrams(vpn.packets()), 0)


if __name__ == "__main__":
    main()
