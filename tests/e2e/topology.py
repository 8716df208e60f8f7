"""Small networks for the tests of the host's interfaces. The test's own network namespace (the one
scripts/in_netns made) is the host under test, "the laptop"; its links are veth pairs whose other
ends sit on a bridge in a switch namespace, where other hosts, each in a namespace of its own, have
their links too. A TUN device, held open by the test, stands for a VPN. Every namespace made here
is a child process's, and ends with it; every name in the laptop's namespace starts with "tv", as
harness.assert_private_namespace expects."""
import fcntl
import os
import re
import select
import socket
import struct
import subprocess
import sys
import time
from socket import inet_aton

from harness import (GROUP, GROUP_IGMP, MARKER, PORT, QUELLIS, assert_private_namespace,
                     c_locale_env)

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_TAP = 0x0002
IFF_NO_PI = 0x1000


def ip(*args, netns=None):
    """Runs ip with args, in the laptop's namespace or in a namespace of this topology."""
    argv = ["ip", *args] if netns is None else netns.command(["ip", *args])
    done = subprocess.run(argv, capture_output=True, timeout=10)
    if done.returncode != 0:
        raise AssertionError(f"{argv} ended with {done.returncode}: {done.stderr!r}")


def wait_until_up(name, netns=None, up=True, timeout=10.0):
    """Waits until the link is up (or, with up false, no longer up) as the system's tools say it:
    its operational state, which the kernel sets some moments after the link is switched on and
    has its carrier, or has lost it."""
    argv = ["ip", "-br", "link", "show", "dev", name]
    if netns is not None:
        argv = netns.command(argv)
    deadline = time.monotonic() + timeout
    while True:
        shown = subprocess.run(argv, capture_output=True, timeout=10).stdout.split()
        if len(shown) > 1 and (shown[1] == b"UP") == up:
            return
        if time.monotonic() > deadline:
            raise AssertionError(f"{name} is still not {'up' if up else 'down'} after "
                                 f"{timeout} s: {shown!r}")
        time.sleep(0.01)


def own_namespace():
    return os.readlink("/proc/self/ns/net")


class Namespace:
    """A network namespace of its own, held by a child process that lives until close()."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["unshare", "--net", "--", "sh", "-c", "ip link set lo up && echo ready && exec cat"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        if not ready or self.proc.stdout.readline() != b"ready\n":
            self.close()
            raise AssertionError("the namespace's process did not start")
        self.pid = self.proc.pid
        self.net = os.readlink(f"/proc/{self.pid}/ns/net")
        # A command meant for this namespace must never run in the caller's.
        if not isinstance(self.pid, int) or self.pid <= 0 or self.net == own_namespace():
            self.close()
            raise AssertionError("the namespace made is the caller's own")

    def command(self, argv):
        """argv to run inside this namespace."""
        if self.proc.poll() is not None or os.readlink(f"/proc/{self.pid}/ns/net") != self.net:
            raise AssertionError("the namespace has ended")
        return ["nsenter", f"--target={self.pid}", "--net", "--", *argv]

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=10)
        self.proc.stdout.close()


class Topology:
    """The laptop's links and the hosts beside it; close() takes everything down."""

    def __init__(self):
        self.namespaces, self.tun_fds, self.links, self.laptop_links = [], [], 0, []
        self.switch = self.namespace()

    def namespace(self):
        ns = Namespace()
        self.namespaces.append(ns)
        return ns

    def segment(self):
        """A new bridge in the switch namespace; returns its name there."""
        self.links += 1
        name = f"br{self.links}"
        ip("link", "add", name, "type", "bridge", netns=self.switch)
        ip("link", "set", name, "up", netns=self.switch)
        return name

    def link(self, name, segment, address=None, host=None, index=None):
        """A veth link named name on segment (a bridge of segment()), in the laptop's namespace or
        in host's, with address ("192.0.2.10/24") and the interface index where given, and up;
        returns the name of its port on the bridge."""
        self.links += 1
        port = f"p{self.links}"
        if index is None:
            ip("link", "add", port, "netns", str(self.switch.pid), "type", "veth", "peer", "name",
               name, netns=host)
        else:
            ip("link", "add", name, "index", str(index), "type", "veth", "peer", "name", port,
               "netns", str(self.switch.pid), netns=host)
        if host is None:
            self.laptop_links.append(name)
        ip("link", "set", port, "master", segment, "up", netns=self.switch)
        if address is not None:
            ip("addr", "add", address, "dev", name, netns=host)
        ip("link", "set", name, "up", netns=host)
        wait_until_up(name, host)
        return port

    def host(self, segment, address):
        """Another host on segment, in a namespace of its own, with one link, eth0, at address
        ("192.0.2.20/24"), through which the group's route leaves; returns its namespace."""
        ns = self.namespace()
        self.link("eth0", segment, address, host=ns)
        ip("route", "add", "224.0.0.0/4", "dev", "eth0", netns=ns)
        return ns

    def tun(self, name, address, peer):
        """A TUN device in the laptop's namespace, held open here, point-to-point to peer; returns
        the descriptor that reads what is sent into it."""
        fd = self.tun_tap(name, IFF_TUN)
        ip("addr", "add", address, "peer", peer, "dev", name)
        ip("link", "set", name, "up")
        return fd

    def tap(self, name, address):
        """A TAP device in the laptop's namespace, held open here, as an Ethernet-like VPN has,
        with address ("10.9.0.2/24"); returns the descriptor that reads the frames sent into it."""
        fd = self.tun_tap(name, IFF_TAP)
        ip("addr", "add", address, "dev", name)
        ip("link", "set", name, "up")
        return fd

    def tun_tap(self, name, kind):
        fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
        self.tun_fds.append(fd)
        fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), kind | IFF_NO_PI))
        return fd

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        # A namespace is taken down some time after its last process has ended, its links with
        # it: the laptop's ends go now, so that the next test can make them again.
        for name in self.laptop_links:
            subprocess.run(["ip", "link", "del", name], capture_output=True, timeout=10)
        for fd in self.tun_fds:
            os.close(fd)
        for ns in self.namespaces:
            ns.close()
        self.namespaces, self.tun_fds, self.laptop_links = [], [], []


def topology_for(test):
    """A topology for the test, taken down when it ends, and the group's route that in_netns gives
    loopback gone till then: as on a host with a LAN, the group's datagrams follow the default
    route."""
    net = Topology()
    test.addCleanup(net.close)
    without_the_groups_route(test)
    return net


def without_the_groups_route(test):
    """The group's route that in_netns gives loopback, gone till the test ends."""
    ip("route", "del", "224.0.0.0/4")
    test.addCleanup(ip, "route", "add", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1")


def office_lan(net, name="tvlan"):
    """A link of the laptop, at 192.0.2.10, on an office LAN with another host; returns the LAN's
    segment and the office host."""
    lan = net.segment()
    net.link(name, lan, "192.0.2.10/24")
    return lan, net.host(lan, "192.0.2.20/24")


# The ways a VPN beside the LAN takes the group's route, a table of hosts for the rule that keeps
# the programs out of VPNs: what the host is, the VPN's device (a TUN device, or the TAP device of
# an Ethernet-like VPN) and the routes through it. With the two half routes, the LAN's default
# route stays, as the VPNs that add them leave it.
VPNS = [
    ("a TUN device holding the default route", "tun", ["default"]),
    ("a TAP device holding the default route", "tap", ["default"]),
    ("a TUN device holding the two half routes", "tun", ["0.0.0.0/1", "128.0.0.0/1"]),
    ("a TAP device holding the two half routes", "tap", ["0.0.0.0/1", "128.0.0.0/1"]),
]

# Whether the build asks an interface's driver, which tells a TAP device from a cable (ctest sets
# it). Where it cannot (the portable build), a TAP device is an Ethernet link like any other, and
# a TUN device is told by being point-to-point.
TUN_TAP_DEVICES = os.environ.get("TUN_TAP_DEVICES", "1") == "1"


def skip_unless_told_apart(test, kind):
    """Skips the test (or its subtest) of a VPN of kind where this build cannot tell it from a LAN."""
    if kind == "tap" and not TUN_TAP_DEVICES:
        test.skipTest("this build does not ask an interface's driver (built with PORTABLE_POSIX, "
                      "or without SIOCETHTOOL): a TAP device cannot be told from a cable")


class Vpn:
    """A VPN's device in the laptop's namespace, tvvpn, held open by the test, that reads the
    IPv4 packets the system sends into it."""

    def __init__(self, net, kind):
        self.tap = kind == "tap"
        self.fd = (net.tap("tvvpn", "10.8.0.2/24") if self.tap
                   else net.tun("tvvpn", "10.8.0.2", "10.8.0.1"))

    def packets(self):
        """The IPv4 packets sent into it since the last call; of a TAP device's frames, those that
        carry IPv4."""
        got = []
        for _ in range(100000):
            try:
                packet = os.read(self.fd, 65536)
            except BlockingIOError:
                return got
            if self.tap:
                if packet[12:14] != b"\x08\x00":
                    continue
                packet = packet[14:]
            if len(packet) >= 20 and packet[0] >> 4 == 4:
                got.append(packet)
        raise AssertionError("the VPN's device never ran dry")

    def group_datagrams(self, packets):
        """How many of packets are datagrams to the group."""
        return sum(1 for p in packets if p[9] == 17 and p[16:20] == inet_aton(GROUP))

    def membership_reports(self, packets):
        """How many of packets are IGMP's (membership reports)."""
        return sum(1 for p in packets if p[9] == 2)


def joined_on():
    """The names of the laptop's interfaces on which a socket has joined the group (the kernel's
    list, /proc/net/igmp)."""
    names, device = [], None
    with open("/proc/net/igmp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if not line[0].isspace():
                device = fields[1]
            elif fields and fields[0] == GROUP_IGMP:
                names.append(device)
    return names


def lan_beside_a_vpn(net, kind="tun", routes=("default",)):
    """tvlan on an office LAN beside a VPN's device, tvvpn, of kind ("tun" or "tap") that holds
    routes; returns the office host and the Vpn."""
    _, office = office_lan(net)
    vpn = Vpn(net, kind)
    if "default" not in routes:
        ip("route", "add", "default", "via", "192.0.2.1", "dev", "tvlan")
    for route in routes:
        ip("route", "add", route, "dev", "tvvpn")
    return office, vpn


def two_segments(net):
    """tvlan on an office LAN, which holds the default route, and tvlab on a lab segment; returns
    the office host and the lab host."""
    first, second = net.segment(), net.segment()
    net.link("tvlan", first, "192.0.2.10/24")
    net.link("tvlab", second, "198.51.100.10/24")
    ip("route", "add", "default", "via", "192.0.2.1", "dev", "tvlan")
    return net.host(first, "192.0.2.20/24"), net.host(second, "198.51.100.20/24")


def two_links_on_one_segment(net, apart=None):
    """tvcable, which holds the default route, and tvwifi, both on the office LAN, with tvwifi's
    index apart from tvcable's where given; returns the office host."""
    lan = net.segment()
    net.link("tvcable", lan, "192.0.2.10/24")
    index = None if apart is None else socket.if_nametoindex("tvcable") + apart
    net.link("tvwifi", lan, "192.0.2.11/24", index=index)
    ip("route", "add", "default", "via", "192.0.2.1", "dev", "tvcable")
    return net.host(lan, "192.0.2.20/24")


def many_links(net, count):
    """count links of the laptop, tvm1 to tvmN, each a segment of its own to one far host, whose
    ends there are e1 to eN: link n has 198.18.n.10 here and 198.18.n.20 there (n up to 254).
    Returns the far host's namespace."""
    far = net.namespace()
    for n in range(1, count + 1):
        name = f"tvm{n}"
        ip("link", "add", name, "type", "veth", "peer", "name", f"e{n}", "netns", str(far.pid))
        net.laptop_links.append(name)
        ip("addr", "add", f"198.18.{n}.10/24", "dev", name)
        ip("addr", "add", f"198.18.{n}.20/24", "dev", f"e{n}", netns=far)
        ip("link", "set", f"e{n}", "up", netns=far)
        ip("link", "set", name, "up")
    for n in range(1, count + 1):
        wait_until_up(f"tvm{n}")
    return far


def send_lines(host, lines, arguments=()):
    """Sends each line from host (a namespace of the topology) through quellis, as a user there,
    with its arguments where given."""
    done = subprocess.run(host.command([QUELLIS, *arguments]), input=b"".join(l + b"\n" for l in lines),
                          capture_output=True, timeout=20, env=c_locale_env())
    if done.returncode != 0:
        raise AssertionError(f"quellis ended with {done.returncode}: {done.stderr!r}")


# Sends datagrams of the group from a host, one after another as fast as it can, until its
# standard input ends or for at most argv[1] seconds.
STREAM = """
import select, socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
end = time.monotonic() + float(sys.argv[1])
n = 0
while time.monotonic() < end and not select.select([sys.stdin], [], [], 0)[0]:
    for _ in range(100):
        n += 1
        s.sendto(b"stream %d" % n, (sys.argv[2], int(sys.argv[3])))
"""


class Stream:
    """A steady stream of datagrams from host to the group, for at most `seconds`; stop() ends
    it."""

    def __init__(self, host, seconds=60):
        self.proc = subprocess.Popen(
            host.command([sys.executable, "-c", STREAM, str(seconds), GROUP, str(PORT)]),
            stdin=subprocess.PIPE)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=10)


def line_during_a_stream(orvane, wanted=None, timeout=30.0, pace=0.005):
    """orvane's standard error up to the line wanted, reading its standard output slowly
    meanwhile (4 KiB every pace seconds), so that a stream keeps its socket's queue full and every
    receive finds a datagram; the lines that tell of datagrams lost are left out. Without wanted,
    until 256 KiB of the stream's lines have been read: the queue is full by then. Fails after
    timeout seconds."""
    deadline = time.monotonic() + timeout
    err, out = orvane.proc.stderr.fileno(), orvane.output_fd()
    got, shown = b"", 0
    while True:
        lines = [l for l in got.splitlines(keepends=True) if b"lost" not in l]
        if wanted in lines or (wanted is None and shown >= 256 * 1024):
            return lines
        if time.monotonic() > deadline:
            raise AssertionError(f"wanted {wanted!r} during the stream, have {got!r}")
        ready = select.select([err, out], [], [], pace)[0]
        if err in ready:
            got += os.read(err, 4096)
        if out in ready:
            shown += len(os.read(out, 4096))
            time.sleep(pace)


def change_during_a_stream(net, start_orvane, end=b"\n"):
    """A link added while the office streams to an orvane (started by start_orvane) on tvlan,
    whose output is read too slowly for the stream: every receive finds a datagram, and orvane
    never waits. Returns once orvane says it listens on the new link too."""
    _, office = office_lan(net)
    orvane = start_orvane()
    stream = Stream(office)
    try:
        if orvane.listening != listening(b"tvlan 192.0.2.10", end=end):
            raise AssertionError(f"orvane said {orvane.listening!r} at start")
        line_during_a_stream(orvane)
        net.link("tvlab", net.segment(), "198.51.100.10/24")
        line_during_a_stream(orvane, listening(b"tvlan 192.0.2.10", b"tvlab 198.51.100.10",
                                               end=end))
    finally:
        stream.stop()
        orvane.stop()


def payloads(lines, end=b"\n"):
    """The texts of orvane's lines, without the source and the line's end."""
    return [re.sub(rb"\A\[UDP/[0-9.]+:[0-9]+\] ", b"", line).rstrip(end) for line in lines]


def listening(*interfaces, end=b"\n"):
    """orvane's line that names the interfaces it listens on."""
    return b"orvane: listening on " + b", ".join(interfaces) + end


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

class Peer:
    """PEER in the namespace of a host of the topology, joined on its address."""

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


def laptop_with_a_vpn_and_a_lab(test):
    """The laptop: tvlan on the office LAN (host A), tvlab on a lab segment (host B), and a VPN's
    TUN device, tvvpn, that holds the default route, and so the group's: no route of the group's
    own. A peer listens on each host. Returns the topology, the LAN's segment, the peers of A and
    B and the TUN device's descriptor, emptied of what the system sent into it by itself."""
    assert_private_namespace()
    net = topology_for(test)
    lan, lab = net.segment(), net.segment()
    for bridge in (lan, lab):
        # Every port gets the group's datagrams, whoever asked the bridge for them.
        ip("link", "set", bridge, "type", "bridge", "mcast_snooping", "0", netns=net.switch)
    net.link("tvlan", lan, "192.0.2.10/24")
    net.link("tvlab", lab, "198.51.100.10/24")
    host_a, host_b = net.namespace(), net.namespace()
    net.link("eth0", lan, "192.0.2.20/24", host=host_a)
    net.link("eth0", lab, "198.51.100.20/24", host=host_b)
    tun = net.tun("tvvpn", "10.8.0.2", "10.8.0.1")
    ip("route", "add", "default", "dev", "tvvpn")
    a = Peer(host_a, "192.0.2.20")
    test.addCleanup(a.close)
    b = Peer(host_b, "198.51.100.20")
    test.addCleanup(b.close)
    group_packets(tun)
    return net, lan, a, b, tun


def lan_made_again(net, lan):
    """Makes tvlan of laptop_with_a_vpn_and_a_lab again, a new interface on the LAN. The system
    tells of the new link's carrier a moment after it is made, and until then the route's
    interface, the tunnel, is all there is: Topology.link returns once the link is up."""
    net.link("tvlan", lan, "192.0.2.10/24")


def type_line(sender, line):
    """Types a line into a sender whose standard input is a pipe."""
    sender.stdin.write(line + b"\n")
    sender.stdin.flush()
