"""orvane.exe under Wine on the hosts people have: a LAN beside a VPN, two segments, two links on
one segment, a link re-created under a new index (also between two looks), a change during a
steady stream, more links than a socket can join, -i on a link without an address yet, no link
at start. The test's namespace, where the wineserver runs,
is the receiver's host; the other hosts send with the Linux quellis from namespaces of their own.
Wine takes the IP helper's requests for change notices and never gives one, so what shows a
change here is orvane.exe's look at the interfaces, every 2 seconds while it waits."""
import re
import socket
import unittest

import wine_prefix
from wine_prefix import WineOrvane

from harness import group_members, wait_until

from program_texts import program_text

import topology
from topology import (change_during_a_stream, ip, joined_on, lan_beside_a_vpn, many_links,
                      office_lan, send_lines, topology_for, two_links_on_one_segment,
                      two_segments)

wine = None
setUpModule, tearDownModule = wine_prefix.for_module(globals())


def listening(*interfaces):
    return topology.listening(*interfaces, end=b"\r\n")


def payloads(lines):
    return topology.payloads(lines, end=b"\r\n")


class WineReceiverInterfacesTest(unittest.TestCase):
    def setUp(self):
        self.net = topology_for(self)

    def orvane(self, *arguments, joins=True, env=None):
        orvane = WineOrvane(wine, arguments, env=env, what="orvane.exe to start", joins=joins)
        self.addCleanup(orvane.stop)
        return orvane

    def test_lan_beside_a_vpn_that_holds_the_default_route(self):
        # Wine shows the TUN device as an adapter of no named type: no LAN, not listened on.
        office, _ = lan_beside_a_vpn(self.net)
        orvane = self.orvane()
        self.assertEqual(orvane.listening, listening(b"tvlan 192.0.2.10"))
        self.assertEqual(topology.joined_on(), ["tvlan"])
        send_lines(office, [b"from the office"])
        self.assertEqual(payloads(orvane.read_lines(1, timeout=30)), [b"from the office"])

    def test_two_segments_are_both_heard(self):
        office, lab = two_segments(self.net)
        orvane = self.orvane()
        self.assertEqual(orvane.listening,
                         listening(b"tvlan 192.0.2.10", b"tvlab 198.51.100.10"))
        send_lines(office, [b"office"])
        send_lines(lab, [b"lab"])
        sources = [re.match(rb"\[UDP/([0-9.]+):", line).group(1)
                   for line in orvane.read_lines(2, timeout=30)]
        self.assertEqual(sources, [b"192.0.2.20", b"198.51.100.20"])

    def test_two_links_on_one_segment(self):
        # Their indexes 64 apart, as Windows' often are.
        office = two_links_on_one_segment(self.net, apart=64)
        orvane = self.orvane()
        self.assertEqual(orvane.listening,
                         listening(b"tvcable 192.0.2.10", b"tvwifi 192.0.2.11"))
        lines = [b"a", b"b", b"a", b"a", b"c", b"end"]
        send_lines(office, lines)
        send_lines(office, [b"end again"])
        self.assertEqual(payloads(orvane.read_lines(len(lines) + 1, timeout=30)),
                         lines + [b"end again"])

    def test_a_link_re_created_is_heard_again(self):
        lan, office = office_lan(self.net, "tvdock")
        orvane = self.orvane()
        self.assertEqual(orvane.listening, listening(b"tvdock 192.0.2.10"))
        old_index = socket.if_nametoindex("tvdock")
        ip("link", "del", "tvdock")
        self.assertEqual(orvane.next_stderr_line(timeout=30),
                         b"orvane: no network interface to listen on; waiting for one to come "
                         b"up\r\n")
        self.net.link("tvdock", lan, "192.0.2.10/24")
        self.assertNotEqual(socket.if_nametoindex("tvdock"), old_index)
        self.assertEqual(orvane.next_stderr_line(timeout=30), listening(b"tvdock 192.0.2.10"))
        send_lines(office, [b"heard again"])
        self.assertEqual(payloads(orvane.read_lines(1, timeout=30)), [b"heard again"])

    def test_a_link_re_created_between_two_looks_is_heard_again(self):
        lan, office = office_lan(self.net, "tvdock")
        orvane = self.orvane()
        self.assertEqual(orvane.listening, listening(b"tvdock 192.0.2.10"))
        ip("link", "del", "tvdock")
        self.net.link("tvdock", lan, "192.0.2.10/24")
        # Wine shows it as it was, under its old index: only the next look's join tells.
        wait_until(lambda: joined_on() == ["tvdock"], timeout=10,
                   what="orvane.exe to join the group on tvdock again")
        send_lines(office, [b"heard again"])
        self.assertEqual(payloads(orvane.read_lines(1, timeout=30)), [b"heard again"])

    def test_a_change_during_a_steady_stream(self):
        # The look every 2 seconds comes all the same.
        change_during_a_stream(self.net, lambda: WineOrvane(wine, what="orvane.exe to start"),
                               end=b"\r\n")

    def test_more_interfaces_than_a_socket_can_join(self):
        # Wine joins through Linux's sockets, with their limit of memberships for one.
        with open("/proc/sys/net/ipv4/igmp_max_memberships") as f:
            count = int(f.read()) + 5
        far = many_links(self.net, count)
        orvane = self.orvane()
        self.assertEqual(orvane.listening, listening(
            *[b"tvm%d 198.18.%d.10" % (n, n) for n in range(1, count + 1)]))
        self.assertEqual(group_members(), count)
        for n in range(1, count + 1):
            send_lines(far, [b"on link %d" % n], ["-i", f"e{n}"])
        self.assertEqual(payloads(orvane.read_lines(count, timeout=30)),
                         [b"on link %d" % n for n in range(1, count + 1)])

    def test_chosen_by_name_said_in_korean(self):
        # Wine names the adapters as Linux does, but gives a name's bytes above ASCII with their
        # top bit cleared: the Korean here is the line's, not an adapter's name.
        first, second = self.net.segment(), self.net.segment()
        self.net.link("tvlan", first, "192.0.2.10/24")
        self.net.link("tvlab", second, "198.51.100.10/24")
        office = self.net.host(first, "192.0.2.20/24")
        lab = self.net.host(second, "198.51.100.20/24")
        orvane = self.orvane("-i", "tvlan", env=wine.korean_env(self))
        self.assertEqual(orvane.listening,
                         program_text("TEXT_LISTENING_ON", "ko", "windows", program="orvane",
                                      interfaces="tvlan 192.0.2.10")
                         .replace("\n", "\r\n").encode("cp949"))
        send_lines(lab, [b"lab"])
        send_lines(office, [b"office"])
        self.assertEqual(payloads(orvane.read_lines(1, timeout=30)), [b"office"])

    def test_a_chosen_link_without_an_address_yet_is_waited_for(self):
        lan = self.net.segment()
        self.net.link("tvlan", lan)
        orvane = self.orvane("-i", "tvlan", joins=False)
        self.assertEqual(orvane.listening,
                         b"orvane: waiting for the chosen interface to come up: tvlan\r\n")
        ip("addr", "add", "192.0.2.10/24", "dev", "tvlan")
        self.assertEqual(orvane.next_stderr_line(timeout=30), listening(b"tvlan 192.0.2.10"))
        office = self.net.host(lan, "192.0.2.20/24")
        send_lines(office, [b"first line"])
        self.assertEqual(payloads(orvane.read_lines(1, timeout=30)), [b"first line"])

    def test_no_link_at_start(self):
        orvane = self.orvane(joins=False)
        self.assertEqual(orvane.listening,
                         b"orvane: no network interface to listen on; waiting for one to come "
                         b"up\r\n")
        lan = self.net.segment()
        self.net.link("tvlan", lan, "192.0.2.10/24")
        self.assertEqual(orvane.next_stderr_line(timeout=30), listening(b"tvlan 192.0.2.10"))
        office = self.net.host(lan, "192.0.2.20/24")
        send_lines(office, [b"first line"])
        self.assertEqual(payloads(orvane.read_lines(1, timeout=30)), [b"first line"])


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
