"""Small networks for the tests of the host's interfaces. The test's own network namespace (the one
scripts/in_netns made) is the host under test, "the laptop"; its links are veth pairs whose other
ends sit on a bridge in a switch namespace, where other hosts, each in a namespace of its own, have
their links too. A TUN device, held open by the test, stands for a VPN. Every namespace made here
is a child process's, and ends with it; every name in the laptop's namespace starts with "tv", as
harness.assert_private_namespace expects."""
import fcntl
import os
import select
import struct
import subprocess
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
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

    def link(self, name, segment, address=None, host=None):
        """A veth link named name on segment (a bridge of segment()), in the laptop's namespace or
        in host's, with address ("192.0.2.10/24") where given, and up; returns the name of its
        port on the bridge."""
        self.links += 1
        port = f"p{self.links}"
        ip("link", "add", port, "netns", str(self.switch.pid), "type", "veth", "peer", "name", name,
           netns=host)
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
        fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
        self.tun_fds.append(fd)
        fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
        ip("addr", "add", address, "peer", peer, "dev", name)
        ip("link", "set", name, "up")
        return fd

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
