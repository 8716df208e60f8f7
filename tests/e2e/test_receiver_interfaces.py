"""orvane on the hosts people have: a LAN beside a VPN that holds the default route, two links on
one segment, two segments, a link that goes and comes back as a new interface, no link at start,
and -i. The test's namespace is the receiver's host; the other hosts send with quellis from
namespaces of their own (tests/e2e/topology.py). Each wait ends at what orvane says on standard
error or prints, within a bound."""
import os
import re
import socket
import subprocess
import tempfile
import unittest

from harness import (ORVANE, Orvane, c_locale_env, group_members, korean_locales, main,
                     stop_quietly, udp_sockets, wait_until)
from program_texts import program_text
from topology import (VPNS, Topology, change_during_a_stream, ip, joined_on, lan_beside_a_vpn,
                      listening, many_links, office_lan, payloads, send_lines,
                      skip_unless_told_apart, topology_for, two_links_on_one_segment, two_segments,
                      wait_until_up)


# Whether the system tells orvane the interface each datagram arrived on, as its build found
# (ctest sets it); without it, orvane cannot tell the copies of one datagram apart.
ARRIVAL_INTERFACE = os.environ.get("ARRIVAL_INTERFACE", "1") == "1"


class ReceiverInterfacesTest(unittest.TestCase):
    def setUp(self):
        self.net = topology_for(self)

    def orvane(self, *arguments, joins=True):
        orvane = Orvane([ORVANE, *arguments], joins=joins)
        self.addCleanup(stop_quietly, self, orvane)
        return orvane

    def test_a_vpn_beside_the_lan_is_not_listened_on(self):
        # Whichever way the VPN takes the group's route, the receiver joins on the LAN alone:
        # no membership of the group on the VPN's device, and nothing of the group, no
        # membership report either, goes into it.
        for what, kind, routes in VPNS:
            with self.subTest(what), Topology() as net:
                skip_unless_told_apart(self, kind)
                office, vpn = lan_beside_a_vpn(net, kind, routes)
                vpn.packets()  # what the system sent into it on its own, before the test
                orvane = Orvane([ORVANE])
                try:
                    self.assertEqual(orvane.listening, listening(b"tvlan 192.0.2.10"))
                    self.assertEqual(joined_on(), ["tvlan"])
                    send_lines(office, [b"from the office"])
                    self.assertEqual(payloads(orvane.read_lines(1)), [b"from the office"])
                finally:
                    stop_quietly(self, orvane)
                sent = vpn.packets()
                self.assertEqual((vpn.group_datagrams(sent), vpn.membership_reports(sent)),
                                 (0, 0))

    def test_only_a_vpn_left_is_listened_on(self):
        office, vpn = lan_beside_a_vpn(self.net)
        ip("link", "del", "tvlan")
        orvane = self.orvane()
        self.assertEqual(orvane.listening, listening(b"tvvpn 10.8.0.2"))
        self.assertEqual(joined_on(), ["tvvpn"])

    @unittest.skipUnless(ARRIVAL_INTERFACE, "this build's system does not tell the interface a "
                         "datagram arrived on (built with PORTABLE_POSIX, or without IP_PKTINFO): "
                         "orvane cannot tell copies apart")
    def test_two_links_on_one_segment(self):
        # Their indexes next to each other, and 64 apart.
        for apart in (None, 64):
            with self.subTest(apart=apart):
                net = Topology()
                try:
                    office = two_links_on_one_segment(net, apart)
                    orvane = Orvane([ORVANE])
                    try:
                        self.assertEqual(orvane.listening,
                                         listening(b"tvcable 192.0.2.10", b"tvwifi 192.0.2.11"))
                        # Every line once, however many links hear it; a line sent again, as
                        # often as it was sent, right after itself or later. The last line tells
                        # that all before it came.
                        lines = [b"a", b"b", b"a", b"a", b"c", b"a", b"end"]
                        send_lines(office, lines)
                        send_lines(office, [b"end again"])
                        self.assertEqual(payloads(orvane.read_lines(len(lines) + 1)),
                                         lines + [b"end again"])
                    finally:
                        stop_quietly(self, orvane)
                finally:
                    net.close()

    def test_two_segments_are_both_heard(self):
        office, lab = two_segments(self.net)
        orvane = self.orvane()
        self.assertEqual(orvane.listening,
                         listening(b"tvlan 192.0.2.10", b"tvlab 198.51.100.10"))
        send_lines(office, [b"office"])
        send_lines(lab, [b"lab"])
        sources = [re.match(rb"\[UDP/([0-9.]+):", line).group(1) for line in orvane.read_lines(2)]
        self.assertEqual(sources, [b"192.0.2.20", b"198.51.100.20"])

    def test_a_link_that_is_there_but_down_is_not_listened_on(self):
        # Up as the system's tools say it: switched on, and with a carrier. A link switched off,
        # or on but with its other end off (no carrier), keeps its address, yet is not listened
        # on until it is up.
        _, office = office_lan(self.net)
        lab = self.net.segment()
        port = self.net.link("tvlab", lab, "198.51.100.10/24")
        lab_host = self.net.host(lab, "198.51.100.20/24")
        cases = [
            ("switched off", ("link", "set", "tvlab", "down"), ("link", "set", "tvlab", "up"),
             None),
            ("without a carrier", ("link", "set", port, "down"), ("link", "set", port, "up"),
             self.net.switch),
        ]
        for name, down, up, where in cases:
            with self.subTest(name):
                ip(*down, netns=where)
                wait_until_up("tvlab", up=False)
                orvane = Orvane([ORVANE])
                try:
                    self.assertEqual(orvane.listening, listening(b"tvlan 192.0.2.10"))
                    send_lines(lab_host, [b"not heard"])
                    send_lines(office, [b"heard"])
                    self.assertEqual(payloads(orvane.read_lines(1)), [b"heard"])
                    ip(*up, netns=where)
                    self.assertEqual(orvane.next_stderr_line(),
                                     listening(b"tvlan 192.0.2.10", b"tvlab 198.51.100.10"))
                    send_lines(lab_host, [b"heard once up"])
                    self.assertEqual(payloads(orvane.read_lines(1)), [b"heard once up"])
                finally:
                    stop_quietly(self, orvane)
                wait_until_up("tvlab")

    def test_a_link_that_goes_and_comes_back_as_a_new_interface(self):
        lan, office = office_lan(self.net, "tvdock")
        orvane = self.orvane()
        self.assertEqual(orvane.listening, listening(b"tvdock 192.0.2.10"))
        old_index = socket.if_nametoindex("tvdock")
        ip("link", "del", "tvdock")
        self.assertEqual(orvane.next_stderr_line(),
                         b"orvane: no network interface to listen on; waiting for one to come up\n")
        self.net.link("tvdock", lan, "192.0.2.10/24")
        self.assertNotEqual(socket.if_nametoindex("tvdock"), old_index)
        self.assertEqual(orvane.next_stderr_line(), listening(b"tvdock 192.0.2.10"))
        send_lines(office, [b"heard again"])
        self.assertEqual(payloads(orvane.read_lines(1)), [b"heard again"])

    def test_a_log_of_both_outputs_with_the_time_reads_in_order(self):
        # orvane -t > log 2>&1: a pulled cable shows in the log at its time, after the line that
        # came before it, each line with its stamp.
        lan, office = office_lan(self.net, "tvdock")
        stamp = rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} "
        expected = [re.escape(listening(b"tvdock 192.0.2.10")),
                    rb"\[UDP/192\.0\.2\.20:\d+\] before\n",
                    re.escape(b"orvane: no network interface to listen on; waiting for one to "
                              b"come up\n")]
        with tempfile.TemporaryFile() as log:
            def logged():
                return os.pread(log.fileno(), 1 << 16, 0).splitlines(keepends=True)
            proc = subprocess.Popen([ORVANE, "-t"], stdout=log, stderr=log, env=c_locale_env())
            try:
                wait_until(lambda: len(logged()) >= 1, what="the line that says where it listens")
                send_lines(office, [b"before"])
                wait_until(lambda: len(logged()) >= 2, what="the line of the datagram")
                ip("link", "del", "tvdock")
                wait_until(lambda: len(logged()) >= 3, what="the line of the pulled cable")
            finally:
                proc.terminate()
                proc.wait(timeout=10)
            lines = logged()
        self.assertEqual(len(lines), 3, lines)
        for line, pattern in zip(lines, expected):
            self.assertRegex(line, b"^" + stamp + pattern + b"$")
        self.assertEqual(sorted(lines), lines)  # the stamps sort as the lines came

    def test_a_chosen_link_that_goes_is_waited_for(self):
        lan, office = office_lan(self.net, "tvdock")
        self.net.link("tvwifi", lan, "192.0.2.11/24")
        orvane = self.orvane("-i", "tvdock")
        self.assertEqual(orvane.listening, listening(b"tvdock 192.0.2.10"))
        ip("link", "del", "tvdock")
        self.assertEqual(orvane.next_stderr_line(),
                         b"orvane: waiting for the chosen interface to come up: tvdock\n")
        self.net.link("tvdock", lan, "192.0.2.10/24")
        self.assertEqual(orvane.next_stderr_line(), listening(b"tvdock 192.0.2.10"))
        send_lines(office, [b"heard again"])
        self.assertEqual(payloads(orvane.read_lines(1)), [b"heard again"])

    def test_a_chosen_link_that_is_not_ready_yet_is_waited_for(self):
        # Without its address yet (a lease not yet had), or switched off: ready, it is heard.
        cases = [(None, ["addr", "add", "192.0.2.10/24", "dev", "tvlan"]),
                 ("192.0.2.10/24", ["link", "set", "tvlan", "up"])]
        lan = self.net.segment()
        office = self.net.host(lan, "192.0.2.20/24")
        for address, made_ready in cases:
            with self.subTest(made_ready=made_ready):
                self.net.link("tvlan", lan, address)
                if address is not None:
                    ip("link", "set", "tvlan", "down")
                orvane = Orvane([ORVANE, "-i", "tvlan"], joins=False)
                try:
                    self.assertEqual(orvane.listening, b"orvane: waiting for the chosen "
                                     b"interface to come up: tvlan\n")
                    ip(*made_ready)
                    self.assertEqual(orvane.next_stderr_line(), listening(b"tvlan 192.0.2.10"))
                    send_lines(office, [b"ready now"])
                    self.assertEqual(payloads(orvane.read_lines(1)), [b"ready now"])
                finally:
                    stop_quietly(self, orvane)
                    ip("link", "del", "tvlan")

    def test_a_change_during_a_steady_stream(self):
        change_during_a_stream(self.net, lambda: Orvane([ORVANE]))

    def test_an_address_that_changes(self):
        _, office = office_lan(self.net)
        orvane = self.orvane()
        self.assertEqual(orvane.listening, listening(b"tvlan 192.0.2.10"))
        # Another network's address first, then the old one goes: the link's first address is
        # the new one, at once.
        ip("addr", "add", "198.51.100.10/24", "dev", "tvlan")
        ip("addr", "del", "192.0.2.10/24", "dev", "tvlan")
        self.assertEqual(orvane.next_stderr_line(), listening(b"tvlan 198.51.100.10"))
        send_lines(office, [b"after the change"])
        self.assertEqual(payloads(orvane.read_lines(1)), [b"after the change"])

    def test_a_route_that_moves_the_groups_is_followed(self):
        # The upper of a VPN's two half routes takes the group's route, here to loopback, and
        # gives it back: the receiver listens where the route leads, and then no longer.
        office_lan(self.net)
        orvane = self.orvane()
        self.assertEqual(orvane.listening, listening(b"tvlan 192.0.2.10"))
        # With its source, as in_netns gives the group's own route: where the route is learned
        # from a connected socket's address (the portable build), that address names the
        # interface, and without it the system takes tvlan's.
        half = ["128.0.0.0/1", "dev", "lo", "src", "127.0.0.1"]
        ip("route", "add", *half)
        self.addCleanup(subprocess.run, ["ip", "route", "del", *half], capture_output=True,
                        timeout=10)
        self.assertEqual(orvane.next_stderr_line(),
                         listening(b"lo 127.0.0.1", b"tvlan 192.0.2.10"))
        ip("route", "del", *half)
        self.assertEqual(orvane.next_stderr_line(), listening(b"tvlan 192.0.2.10"))

    def test_no_link_at_start(self):
        orvane = self.orvane(joins=False)
        self.assertEqual(orvane.listening,
                         b"orvane: no network interface to listen on; waiting for one to come up\n")
        lan = self.net.segment()
        self.net.link("tvlan", lan, "192.0.2.10/24")
        self.assertEqual(orvane.next_stderr_line(), listening(b"tvlan 192.0.2.10"))
        office = self.net.host(lan, "192.0.2.20/24")
        send_lines(office, [b"first line"])
        self.assertEqual(payloads(orvane.read_lines(1)), [b"first line"])

    def test_a_choice_the_host_lacks_is_a_usage_error(self):
        # The refusal says what there is to choose from.
        lan = self.net.segment()
        self.net.link("tvlan", lan, "192.0.2.10/24")
        for choice in ["tvnone", "203.0.113.99", "tvla", "", "tvlan "]:
            with self.subTest(choice=choice):
                done = subprocess.run([ORVANE, "-i", "tvlan", "-i", choice], capture_output=True,
                                      timeout=20, env=c_locale_env())
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (2, b"", b"orvane: no such interface on this host: \"%s\" "
                                  b"(see orvane --help); it has lo 127.0.0.1, tvlan 192.0.2.10\n"
                                  % choice.encode()))

    def test_more_interfaces_than_a_socket_can_join_and_than_64(self):
        # A namespace starts with the system's default limit of memberships for one socket.
        with open("/proc/sys/net/ipv4/igmp_max_memberships") as f:
            limit = int(f.read())
        count = 70
        self.assertLess(limit, count)
        far = many_links(self.net, count)
        orvane = Orvane([ORVANE])
        try:
            self.assertEqual(orvane.listening, listening(
                *[b"tvm%d 198.18.%d.10" % (n, n) for n in range(1, count + 1)]))
            # One socket more for each further group of memberships.
            self.assertEqual(group_members(), count)
            self.assertEqual(len(udp_sockets(orvane.proc.pid)), -(-count // limit))
            for n in range(1, count + 1):
                send_lines(far, [b"on link %d" % n], ["-i", f"e{n}"])
            self.assertEqual(payloads(orvane.read_lines(count)),
                             [b"on link %d" % n for n in range(1, count + 1)])
        finally:
            stop_quietly(self, orvane)
        # Chosen, the last of them.
        orvane = self.orvane("-i", f"tvm{count}")
        self.assertEqual(orvane.listening, listening(b"tvm%d 198.18.%d.10" % (count, count)))
        for n in (count - 1, count):
            send_lines(far, [b"on link %d" % n], ["-i", f"e{n}"])
        self.assertEqual(payloads(orvane.read_lines(1)), [b"on link %d" % count])

    def test_the_lines_in_korean(self):
        for charset in ("UTF-8", "CP949"):
            with self.subTest(charset=charset):
                env = c_locale_env(LOCPATH=korean_locales(self, charset),
                                   LC_ALL=f"ko_KR.{charset}")
                orvane = Orvane([ORVANE], env=env, joins=False)
                try:
                    self.assertEqual(orvane.listening.decode(charset.lower()),
                                     program_text("TEXT_NO_INTERFACE_YET", "ko", "posix",
                                                  program="orvane"))
                    lan = self.net.segment()
                    self.net.link("tvlan", lan, "192.0.2.10/24")
                    self.assertEqual(orvane.next_stderr_line().decode(charset.lower()),
                                     program_text("TEXT_LISTENING_ON", "ko", "posix",
                                                  program="orvane",
                                                  interfaces="tvlan 192.0.2.10"))
                finally:
                    stop_quietly(self, orvane)
                    ip("link", "del", "tvlan")

    def test_chosen_interfaces(self):
        first, second, third = self.net.segment(), self.net.segment(), self.net.segment()
        self.net.link("tvlan", first, "192.0.2.10/24")
        self.net.link("tvlab", second, "198.51.100.10/24")
        self.net.link("tvtest", third, "203.0.113.10/24")
        hosts = [self.net.host(first, "192.0.2.20/24"), self.net.host(second, "198.51.100.20/24"),
                 self.net.host(third, "203.0.113.20/24")]
        cases = [
            (["-i", "tvlab"], [b"tvlab 198.51.100.10"], [1]),
            (["--interface", "192.0.2.10"], [b"tvlan 192.0.2.10"], [0]),
            (["-i", "tvtest", "-i", "192.0.2.10"], [b"tvlan 192.0.2.10", b"tvtest 203.0.113.10"],
             [0, 2]),
        ]
        for arguments, where, heard in cases:
            with self.subTest(arguments=arguments):
                orvane = Orvane([ORVANE, *arguments])
                try:
                    self.assertEqual(orvane.listening, listening(*where))
                    for n, host in enumerate(hosts):
                        send_lines(host, [b"from segment %d" % n])
                    # The last segment's line, or its absence, is told by one more line from a
                    # segment that is heard.
                    send_lines(hosts[heard[-1]], [b"last"])
                    got = payloads(orvane.read_lines(len(heard) + 1))
                    self.assertEqual(got, [b"from segment %d" % n for n in heard] + [b"last"])
                finally:
                    stop_quietly(self, orvane)


if __name__ == "__main__":
    main()
