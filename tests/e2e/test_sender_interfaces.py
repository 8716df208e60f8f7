"""The interface quellis sends through, on the hosts people have: a laptop whose VPN holds the
default route (a TUN device held open here, that counts what goes into it) beside its LAN, a second
segment chosen with -i by name or address, a -i that names nothing, and a link that goes away and
comes back as a new interface while the sender runs, chosen or not."""
import os
import select
import socket
import struct
import subprocess
import sys
import time
import unittest

from harness import (GROUP, PORT, PROMPT_UTF8, QUELLIS, assert_private_namespace, c_locale_env,
                     end_process, main, read_exactly, sent_utf8)
from topology import (VPNS, Topology, ip, lan_beside_a_vpn, topology_for,
                      without_the_groups_route)

# A host on a segment: joins the group on its own address and prints each datagram it receives
# as "source-address hex-payload", until its standard input closes; every wait is bounded.
PEER = r"""
import select, socket, struct, sys
group, port, address = sys.argv[1], int(sys.argv[2]), sys.argv[3]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", port))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             struct.pack("4s4s", socket.inet_aton(group), socket.inet_aton(address)))
print("ready", flush=True)
while True:
    ready, _, _ = select.select([s, sys.stdin], [], [], 120)
    if not ready or sys.stdin in ready:
        break
    data, source = s.recvfrom(70000)
    print(source[0], data.hex(), flush=True)
"""

MARKER = b"<the test's own marker>"


class Peer:
    """PEER in the namespace of a host of the topology."""

    def __init__(self, host, address):
        self.proc = subprocess.Popen(host.command([sys.executable, "-c", PEER, GROUP, str(PORT),
                                                   address]),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.buffer = b""
        if self.line(10) != "ready":
            raise AssertionError("the peer did not join")

    def line(self, timeout):
        """The next line the peer printed, or None after timeout seconds without one."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            if not ready:
                return None
            got = os.read(self.proc.stdout.fileno(), 65536)
            if not got:
                return None
            self.buffer += got
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def heard(self, timeout):
        """The next datagram as (source, payload), or None."""
        line = self.line(timeout)
        if line is None:
            return None
        source, payload = line.split(" ")
        return source, bytes.fromhex(payload)

    def until_marker(self, through):
        """What the peer heard before a marker sent now from the laptop through the address
        through: once a sender has ended, all it sent there."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(through))
            s.sendto(MARKER, (GROUP, PORT))
        got = []
        for _ in range(10000):
            datagram = self.heard(20)
            if datagram is None:
                raise AssertionError(f"the marker never came; before it {got!r}")
            if datagram[1] == MARKER:
                return got
            got.append(datagram)
        raise AssertionError("more than 10000 datagrams")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


def group_packets(fd):
    """How many IPv4 packets to the group the TUN device fd holds, read now."""
    count = 0
    for _ in range(100000):
        try:
            packet = os.read(fd, 65536)
        except BlockingIOError:
            return count
        if len(packet) >= 20 and packet[0] >> 4 == 4 and packet[16:20] == socket.inet_aton(GROUP):
            count += 1
    raise AssertionError("the TUN device never ran dry")


def type_line(sender, line):
    sender.stdin.write(line + b"\n")
    sender.stdin.flush()


def sending_line(name, address):
    return f"quellis: sending through {name} {address}\n".encode()


class Laptop(unittest.TestCase):
    """The laptop: tvlan on the office LAN (host A), tvlab on a lab segment (host B), and a VPN's
    TUN device that holds the default route, and so the group's: no route of the group's own."""

    def setUp(self):
        assert_private_namespace()
        self.net = topology_for(self)
        self.lan, lab = self.net.segment(), self.net.segment()
        for bridge in (self.lan, lab):
            # Every port gets the group's datagrams, whoever asked the bridge for them.
            ip("link", "set", bridge, "type", "bridge", "mcast_snooping", "0",
               netns=self.net.switch)
        self.net.link("tvlan", self.lan, "192.0.2.10/24")
        self.net.link("tvlab", lab, "198.51.100.10/24")
        host_a, host_b = self.net.namespace(), self.net.namespace()
        self.net.link("eth0", self.lan, "192.0.2.20/24", host=host_a)
        self.net.link("eth0", lab, "198.51.100.20/24", host=host_b)
        self.tun = self.net.tun("tvvpn", "10.8.0.2", "10.8.0.1")
        ip("route", "add", "default", "dev", "tvvpn")
        self.a = Peer(host_a, "192.0.2.20")
        self.addCleanup(self.a.close)
        self.b = Peer(host_b, "198.51.100.20")
        self.addCleanup(self.b.close)
        group_packets(self.tun)  # what the system sent into it on its own, before the test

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


class BesideAVpn(unittest.TestCase):
    """The laptop with its LAN beside a VPN, each way of topology.VPNS: the sender chooses the
    LAN, and nothing of the group goes into the VPN."""

    def test_the_lan_hears_every_line_and_the_vpn_nothing(self):
        assert_private_namespace()
        without_the_groups_route(self)
        lines = [b"one", b"two"]
        for what, kind, routes in VPNS:
            with self.subTest(what), Topology() as net:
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
