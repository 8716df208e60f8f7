"""Shared pieces of the end-to-end tests: the programs under test, peers built on python3's socket
module, and bounded waits. Every test runs inside the private network namespace that scripts/in_netns
makes; refuse to run anywhere else, since multicast sent from the host's namespace leaves the machine.
"""
import atexit
import ctypes
import fcntl
import os
import pty
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unicodedata
import unittest

from program_texts import program_text

QUELLIS = os.environ.get("QUELLIS", "quellis")
ORVANE = os.environ.get("ORVANE", "orvane")


def build_channel():
    """The channel the programs were built for: ctest puts it in the environment (CHANNEL_GROUP,
    CHANNEL_PORT, ...); run by hand with QUELLIS naming a build's program, it is read from the
    file of that build that ctest reads it from."""
    names = ("GROUP", "PORT", "TTL", "MESSAGE_MAX")
    if all("CHANNEL_" + name in os.environ for name in names):
        return {name: os.environ["CHANNEL_" + name] for name in names}
    found = {}
    written = os.path.join(os.path.dirname(os.path.abspath(QUELLIS)), "channel",
                           "test_environment.cmake")
    if os.path.exists(written):
        with open(written) as f:
            for line in f:
                if line.startswith("set(ENV{CHANNEL_"):
                    name, value = line[len("set(ENV{CHANNEL_"):].rstrip(")\n").split("} ")
                    found[name] = value
    missing = [name for name in names if name not in found]
    if missing:
        sys.exit(f"the channel's {', '.join(missing)} not known: run through ctest, or set QUELLIS "
                 "to a build's quellis")
    return found


CHANNEL = build_channel()
GROUP = CHANNEL["GROUP"]
PORT = int(CHANNEL["PORT"])
TTL = int(CHANNEL["TTL"])
# The most bytes of text one datagram carries, and so one piece of a longer line.
MESSAGE_MAX = int(CHANNEL["MESSAGE_MAX"])
# The group as /proc/net/igmp writes it: the address's four bytes read as one native integer.
GROUP_IGMP = "%08X" % struct.unpack("=I", socket.inet_aton(GROUP))[0]
# How orvane receives, as its build found the system (ctest sets them; run by hand, a Linux
# build's): whether the system tells it how many datagrams it dropped for its socket, and whether
# it takes the datagrams queued in batches, or with one system call each.
RECEIVE_DROP_COUNT = os.environ.get("RECEIVE_DROP_COUNT", "1") == "1"
RECEIVE_BATCHES = os.environ.get("RECEIVE_BATCHES", "1") == "1"
NO_DROP_COUNT = ("this build receives where the system counts no dropped datagrams "
                 "(built with PORTABLE_POSIX, or for a system without SO_RXQ_OVFL): "
                 "orvane cannot tell its losses")
HERE = os.path.dirname(os.path.abspath(__file__))
IN_NETNS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts", "in_netns")
# The first line in_netns writes to standard error: how another terminal joins its namespaces.
JOIN_LINE = b"in_netns: other programs join this namespace with: "


# How the sender's line on standard error starts, the one that names the interface it sends
# through: it writes it at start when a person types its input. In English, in Korean in either
# character set, and in Korean as the Windows sender says it.
SENDING_LINE_STARTS = [
    program_text("TEXT_SENDING_THROUGH", language, system, program="quellis")
    .split("{interfaces}")[0].encode(charset)
    for language, system, charset in [("en", "posix", "ascii"), ("ko", "posix", "utf-8"),
                                      ("ko", "posix", "cp949"), ("ko", "windows", "cp949")]]


def without_sending_line(stderr):
    """The sender's standard error after its first line, which must name the interface it sends
    through."""
    for start in SENDING_LINE_STARTS:
        if stderr.startswith(start) and b"\n" in stderr:
            return stderr[stderr.index(b"\n") + 1:]
    raise AssertionError(f"no line that names the interface sent through: {stderr!r}")


def without_join_line(stderr):
    """A program's standard error as it wrote it when in_netns ran it: in_netns's own line first
    taken away."""
    if stderr.startswith(JOIN_LINE):
        return stderr[stderr.index(b"\n") + 1:]
    return stderr

IP_RECVTTL = getattr(socket, "IP_RECVTTL", 12)  # Linux's number; python 3.11 lacks the name

PROMPT_UTF8 = "\n[보낼 데이터]".encode("utf-8")
PROMPT_CP949 = "\n[보낼 데이터]".encode("cp949")


def sent_utf8(count):
    return f"{count} 바이트를 보냈습니다.\n".encode("utf-8")


def sent_cp949(count):
    return f"{count} 바이트를 보냈습니다.\n".encode("cp949")


def assert_private_namespace():
    """Stops the run unless only interfaces that a test made itself are here."""
    names = [name for _, name in socket.if_nameindex()]
    foreign = [n for n in names if n != "lo" and not n.startswith("tv")]
    if foreign:
        raise SystemExit(f"not in a private network namespace (interfaces {names}); "
                         f"run through scripts/in_netns")


_locales = None  # the folder of the Korean locales compiled for this run, made when first needed


def korean_locales(test, *charmaps):
    """A folder for LOCPATH that holds ko_KR.<charmap> for each charmap named ("UTF-8", "CP949",
    "EUC-KR"), compiled there once per run, since the machine need not have a Korean locale
    installed; removed when the run ends. Skips the test where localedef cannot make one."""
    global _locales
    if shutil.which("localedef") is None:
        test.skipTest("localedef is not installed (Debian package locales)")
    if _locales is None:
        _locales = tempfile.mkdtemp(prefix="locales.")
        atexit.register(shutil.rmtree, _locales, True)
    for charmap in charmaps:
        path = os.path.join(_locales, "ko_KR." + charmap)
        if not os.path.isdir(path):
            subprocess.run(["localedef", "-i", "ko_KR", "-f", charmap, path], capture_output=True,
                           timeout=120)
            if not os.path.isdir(path):
                test.skipTest(f"the locale ko_KR.{charmap} could not be made")
    return _locales


def c_locale_env(**extra):
    env = dict(os.environ)
    for key in ("LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE"):
        env.pop(key, None)
    env.update(extra)
    return env


def group_receiver(ttl=False, timeout=2.0):
    """A socket joined to the group on its port, as a receiver would have it."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(GROUP) + socket.inet_aton("0.0.0.0"))
    if ttl:
        s.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)
    s.settimeout(timeout)
    return s


def receive_all(sock, quiet=0.3, limit=100000):
    """Datagrams (payload, source, ttl or None) until none has come for `quiet` seconds."""
    got = []
    sock.settimeout(quiet)
    while len(got) < limit:
        try:
            data, ancillary, _, source = sock.recvmsg(70000, socket.CMSG_SPACE(4))
        except socket.timeout:
            break
        ttl = None
        for level, kind, value in ancillary:
            if level == socket.IPPROTO_IP and kind == socket.IP_TTL:
                ttl = struct.unpack("i", value[:4])[0]
        got.append((data, source, ttl))
    return got


MARKER = b"<the test's own marker>"


def receive_until_marker(sock, timeout=60.0):
    """Datagrams (payload, source, ttl or None) that came before a marker that this sends to the
    group now: once a sender has ended, everything it sent, and nothing that came after. Waits
    on the marker itself, not on a quiet moment."""
    send_from(MARKER)
    got = []
    deadline = time.monotonic() + timeout
    while True:
        sock.settimeout(max(deadline - time.monotonic(), 0.001))
        try:
            data, ancillary, _, source = sock.recvmsg(70000, socket.CMSG_SPACE(4))
        except socket.timeout:
            raise AssertionError(f"the marker never came; before it {got!r}")
        if data == MARKER:
            return got
        ttl = None
        for level, kind, value in ancillary:
            if level == socket.IPPROTO_IP and kind == socket.IP_TTL:
                ttl = struct.unpack("i", value[:4])[0]
        got.append((data, source, ttl))


def run_sender(stdin_bytes, env=None, timeout=20):
    """Runs quellis to the end on the given input; returns the CompletedProcess."""
    return subprocess.run([QUELLIS], input=stdin_bytes, capture_output=True, timeout=timeout,
                          env=env if env is not None else c_locale_env())


# What orvane says on standard error at start, in the C locale, where in_netns gave it only
# loopback and the group's route there.
LISTENING_ON_LOOPBACK = b"orvane: listening on lo 127.0.0.1\n"


def read_line(fd, timeout=5.0, what="a line"):
    """One line from a pipe, with its line break, read a byte at a time so that nothing after it
    is taken; fails after `timeout` seconds or at the end of the output."""
    return read_until(fd, lambda got: got.endswith(b"\n"), timeout=timeout, what=what, size=1)


class Orvane:
    """A running orvane whose standard output is read through a pipe; `argv`, `timeout` and the
    Popen arguments say how to start it when it is not the plain program. It has started once it
    says on standard error where it listens; that line is kept in `listening`, and what it
    writes there later is left for the test to read."""

    def __init__(self, argv=(ORVANE,), env=None, timeout=5.0, what="orvane to join the group",
                 joins=True, **popen):
        members = group_members()
        popen.setdefault("stdout", subprocess.PIPE)
        self.proc = subprocess.Popen(list(argv), stderr=subprocess.PIPE,
                                     env=env if env is not None else c_locale_env(), **popen)
        self.pending = b""
        try:
            try:
                self.listening = read_line(self.proc.stderr.fileno(), timeout,
                                           f"{what}: the line that says where it listens")
            except AssertionError as e:
                self.proc.poll()
                raise AssertionError(f"{e} (status {self.proc.returncode})") from None
            wait_until(lambda: self._running() and (group_members() > members or not joins),
                       timeout=timeout, what=what)
        except AssertionError:
            self.stop()
            raise

    def _running(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"orvane ended with {self.proc.returncode}: "
                                 f"{self.proc.stderr.read()!r}")
        return True

    def output_fd(self):
        return self.proc.stdout.fileno()

    def next_stderr_line(self, timeout=5.0, what="orvane's next line on standard error"):
        return read_line(self.proc.stderr.fileno(), timeout, what)

    def read_lines(self, count, timeout=5.0):
        """The next `count` lines, each with its line break; fails after `timeout` seconds."""
        self.pending = read_until(self.output_fd(), lambda got: got.count(b"\n") >= count,
                                  self.pending, timeout, f"{count} lines")
        lines = []
        for _ in range(count):
            line, _, self.pending = self.pending.partition(b"\n")
            lines.append(line + b"\n")
        return lines

    # How a run ended by stop()'s SIGTERM shows; None where it is not checked.
    sigterm_status = -signal.SIGTERM

    def stop(self):
        """Ends orvane with SIGTERM, as a user's kill does (so that a run under memcheck makes
        its report), checks how it ended, and closes its pipes; returns the status. One that had
        ended before must not have crashed."""
        status = end_by_sigterm(self.proc, expected=self.sigterm_status)
        return status


class TerminalOrvane(Orvane):
    """orvane with its standard output on a pseudo-terminal, in raw mode so that the bytes it
    writes are the bytes read here; of the given width in columns (0: none told, as a new
    pseudo-terminal has)."""

    def __init__(self, env, argv=(ORVANE,), columns=0):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        set_columns(slave, columns)
        try:
            super().__init__(argv, env=env, stdout=slave)
        except OSError:
            os.close(self.master)
            raise
        finally:
            os.close(slave)

    def output_fd(self):
        return self.master

    def stop(self):
        """Ends orvane with SIGTERM and closes the terminal; returns what orvane wrote on
        standard error, with a note after it where the signal did not end it."""
        if self.proc.poll() is None:
            self.proc.terminate()
        status = self.proc.wait(timeout=TERMINATE_TIMEOUT)
        stderr = self.proc.stderr.read()
        if status != -signal.SIGTERM:
            stderr += b"(ended with status %d, not by SIGTERM)" % status
        self.proc.stderr.close()
        os.close(self.master)
        return stderr


def set_columns(fd, columns, rows=24):
    """Tells the pseudo-terminal its width, as a terminal window does."""
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows if columns else 0, columns, 0, 0))


# The statuses of a crash; 99 is memcheck's for the errors it found (tests/faults/memcheck.in).
CRASHES = {-signal.SIGSEGV, -signal.SIGBUS, -signal.SIGILL, -signal.SIGFPE, -signal.SIGABRT,
           -signal.SIGKILL, -signal.SIGSYS, 99}
TERMINATE_TIMEOUT = 60 if os.environ.get("MEMCHECK") == "1" else 10


def end_by_sigterm(proc, expected=-signal.SIGTERM, timeout=TERMINATE_TIMEOUT):
    """Ends a program that a test started with SIGTERM, if it still runs, closes its pipes and
    returns its status. The status must be `expected` (-15: the signal ended it; None: any) when
    SIGTERM ended it; one that had ended before must not have crashed (a crash signal, or
    memcheck's status). A program that outlives the signal is killed, and that fails too."""
    ran = proc.poll() is None
    if ran:
        proc.terminate()
    try:
        status = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=timeout)
        status = None
    stderr = b""
    if proc.stderr is not None and status is not None and status != expected:
        try:
            stderr = proc.stderr.read()[-2000:]
        except (OSError, ValueError):
            pass
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        if stream is not None:
            stream.close()
    if status is None:
        raise AssertionError(f"{proc.args[0]} did not end within {timeout} s of SIGTERM")
    if ran and expected is not None and status != expected:
        raise AssertionError(f"{proc.args[0]} ended with status {status} on SIGTERM, not "
                             f"{expected}: {stderr!r}")
    if not ran and status in CRASHES:
        raise AssertionError(f"{proc.args[0]} had ended with status {status}: {stderr!r}")
    return status


def read_until(fd, enough, got=b"", timeout=5.0, what="more output", size=65536):
    """Reads from a pipe or terminal onto `got`, at most `size` bytes a read, until `enough(got)`;
    fails after `timeout` seconds or at the end of the output."""
    deadline = time.monotonic() + timeout
    while not enough(got):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"wanted {what}, have {got!r}")
        chunk = os.read(fd, size)
        if not chunk:
            raise AssertionError(f"output ended before {what}: {got!r}")
        got += chunk
    return got


def read_exactly(stream, wanted, timeout=10.0):
    """Reads from a pipe until the bytes `wanted` have come by themselves; fails on other bytes,
    the end of the output or a timeout. Reads no further than `wanted`, so that what follows
    stays for the next check."""
    got = b""
    deadline = time.monotonic() + timeout
    fd = stream.fileno()
    while len(got) < len(wanted) and got == wanted[:len(got)]:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, len(wanted) - len(got))
        if not chunk:
            break
        got += chunk
    if got != wanted:
        raise AssertionError(f"wanted {wanted!r}, got {got!r}")


def end_process(proc, timeout=5):
    """Ends a program that a test started, if it still runs, and closes its pipes: SIGTERM, as a
    user's kill (under memcheck the report is made then), and SIGKILL only if that does not end
    it. The tests that care how it ended check that before; end_by_sigterm checks it too."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=max(timeout, TERMINATE_TIMEOUT))
        except subprocess.TimeoutExpired:
            proc.kill()
    proc.wait(timeout=timeout)
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        if stream is not None:
            stream.close()


class OutputReader(threading.Thread):
    """Gathers everything a pipe yields, how many lines so far, and when it last yielded
    something, so that a program's output never stops it while a test looks elsewhere."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd, self.chunks, self.last = fd, [], time.monotonic()
        self.lines = 0

    def run(self):
        while True:
            chunk = os.read(self.fd, 1 << 20)
            if not chunk:
                return
            self.chunks.append(chunk)
            self.lines += chunk.count(b"\n")
            self.last = time.monotonic()

    def wait_quiet(self, quiet=0.5, timeout=60.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() - self.last < quiet:
            if time.monotonic() > deadline:
                raise AssertionError("the output never went quiet")
            time.sleep(0.05)

    def wait_for_end(self, ending, timeout=60.0):
        """Waits until the output so far ends with the bytes `ending`."""
        wait_until(lambda: self.data().endswith(ending), timeout=timeout,
                   what=f"output ending in {ending!r}")

    def data(self):
        return b"".join(self.chunks)


def receive_queue_limit():
    """net.core.rmem_max: the most receive queue a program may ask the system for, in bytes."""
    with open("/proc/sys/net/core/rmem_max") as f:
        return int(f.read())


def skip_below_queue_limit(test, needed, why):
    """Skips the test, saying why and how to run it, where net.core.rmem_max is below `needed`
    bytes. The host's setting is the administrator's: a test never changes it."""
    limit = receive_queue_limit()
    if limit < needed:
        test.skipTest(f"net.core.rmem_max is {limit} bytes, below the {needed} that {why}; "
                      f"`sysctl -w net.core.rmem_max={needed}` (as root) would run it")


def udp_sockets(pid):
    """[(bytes queued, datagrams dropped)] of each UDP socket on the group's port that process pid
    holds, as the kernel counts them."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    found = []
    with open("/proc/net/udp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if fields[1].endswith(":%04X" % PORT) and fields[9] in inodes:
                found.append((int(fields[4].split(":")[1], 16), int(fields[-1])))
    return found


def udp_socket(pid):
    """(bytes queued, datagrams dropped) of the UDP socket on the group's port that process pid
    holds, as the kernel counts them."""
    found = udp_sockets(pid)
    if not found:
        raise AssertionError(f"process {pid} holds no UDP socket on port {PORT}")
    return found[0]


def stop_process(pid):
    """SIGSTOP, and a bounded wait until the process is stopped indeed."""
    os.kill(pid, signal.SIGSTOP)

    def stopped():
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"
    wait_until(stopped, what=f"process {pid} to stop")


READ_SYSCALL = {"x86_64": 0, "aarch64": 63}.get(os.uname().machine)


def wait_for_input_read(proc, timeout=60.0):
    """Waits until the program has taken everything written to its standard input pipe and waits
    in read() for more: what it makes of the input so far, it has made."""
    def waiting():
        if proc.poll() is not None:
            raise AssertionError(f"the program ended with {proc.returncode}")
        queued = struct.unpack("i", fcntl.ioctl(proc.stdin.fileno(), termios.FIONREAD,
                                                b"\0" * 4))[0]
        try:
            with open(f"/proc/{proc.pid}/syscall") as f:
                call = f.read().split()
        except OSError:
            return False
        return queued == 0 and len(call) > 1 and call[0] == str(READ_SYSCALL) and \
            int(call[1], 16) == 0
    if READ_SYSCALL is None:
        raise unittest.SkipTest(f"the number of read() on {os.uname().machine} is not known here")
    wait_until(waiting, timeout=timeout, what="the program to wait for input")


# The calls that wait for a descriptor to be ready: poll, select and their kin.
WAIT_SYSCALLS = {"x86_64": {7, 23, 232, 270, 271, 281}, "aarch64": {22, 72, 73}}.get(
    os.uname().machine, set())


def waits_for_descriptor(pid):
    """Whether the process waits in poll(), select() or their kin (/proc/PID/syscall)."""
    if not WAIT_SYSCALLS:
        raise unittest.SkipTest(f"the wait calls of {os.uname().machine} are not known here")
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()
    except OSError:
        return False
    return bool(call) and call[0].isdigit() and int(call[0]) in WAIT_SYSCALLS


def bytes_written(pid):
    """What the process has handed to write() and its kin so far, in bytes (/proc/PID/io)."""
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    raise AssertionError(f"no wchar in /proc/{pid}/io")


def group_members():
    """How many sockets in this namespace have joined the group (the kernel's count)."""
    count = 0
    with open("/proc/net/igmp") as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] == GROUP_IGMP:
                count += int(fields[1])
    return count


def assert_same_items(test, got, expected, what="items"):
    """Fails unless two sequences hold the same items, saying where they first differ and how
    long each is: never a diff of the whole, which takes minutes for thousands of items."""
    for at, (one, other) in enumerate(zip(got, expected)):
        if one != other:
            test.fail(f"{what} differ first at {at} of {len(got)} ({len(expected)} expected): "
                      f"{one!r}, not {other!r}")
    if len(got) != len(expected):
        test.fail(f"{len(got)} {what}, {len(expected)} expected; the first "
                  f"{min(len(got), len(expected))} are the same")


# SO_MEMINFO, Linux's figures of a socket's memory: what its receive queue holds (the first),
# the room it is granted (the second) and how many datagrams it dropped (the ninth).
SO_MEMINFO = 55


def receive_queue_figures(sock):
    """(bytes queued, bytes of room, datagrams dropped) of a socket's receive queue."""
    figures = struct.unpack("9I", sock.getsockopt(socket.SOL_SOCKET, SO_MEMINFO, 36))
    return figures[0], figures[1], figures[8]


def wait_until(condition, timeout=5.0, what="a condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.01)
    raise AssertionError(f"timed out waiting for {what}")


def send_from(payload, port=0, address=GROUP, source="127.0.0.1"):
    """Sends one datagram from the given source port."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((source, port))
        s.sendto(payload, (address, PORT))
        return s.getsockname()[1]


FAIL_SYSCALL = os.environ.get("FAIL_SYSCALL")
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux's number; python 3.11 lacks the name

# A line one byte short of a full datagram, one that fills it, and one that fills two.
SHORT_OF_FULL, FULL, TWO_FULL = (b"a" * (MESSAGE_MAX - 1), b"b" * MESSAGE_MAX,
                                 b"c" * (2 * MESSAGE_MAX))
# Characters of 2, 3 and 4 bytes in UTF-8; 가 in CP949 (a lead byte, then a trail byte).
E_ACUTE, GA, SMILE = "é".encode(), "가".encode(), "😀".encode()
GA949 = "가".encode("cp949")
# Korean lines longer than a full piece, and the pieces they go in. In UTF-8 each letter is three
# bytes, and a piece holds MESSAGE_MAX // 3 letters. In CP949 each is two, lead byte first, and a
# lone lead byte as a piece's last byte (after an "a" when MESSAGE_MAX is even) ends the piece a
# byte short.
KOREAN_UTF8_PIECES = [GA * (MESSAGE_MAX // 3), GA * 30]
_CP949_START = b"a" * (1 - MESSAGE_MAX % 2)
KOREAN_CP949_PIECES = [_CP949_START + GA949 * ((MESSAGE_MAX - 1 - len(_CP949_START)) // 2),
                       GA949 * 45]
KOREAN_UTF8, KOREAN_CP949 = b"".join(KOREAN_UTF8_PIECES), b"".join(KOREAN_CP949_PIECES)
# A file as Notepad saves it "as Unicode": a byte-order mark, UTF-16 little-endian, CR LF.
UTF16_TEXT = ["첫 줄", "", "셋째 줄 똠 😀"]
UTF16_FILE = b"\xff\xfe" + "".join(line + "\r\n" for line in UTF16_TEXT).encode("utf-16-le")
UTF16_LINES_UTF8 = [line.encode() for line in UTF16_TEXT if line]

# The keys as an xterm sends them (TERM=xterm below).
LEFT, RIGHT, UP, DOWN = b"\x1b[D", b"\x1b[C", b"\x1b[A", b"\x1b[B"
HOME, END, DELETE = b"\x1b[H", b"\x1b[F", b"\x1b[3~"
BACKSPACE, ENTER, CTRL_C, CTRL_D = b"\x7f", b"\r", b"\x03", b"\x04"


def session(counts, prompt=PROMPT_UTF8, sent=sent_utf8):
    """Standard output of a run that sends datagrams of these lengths, in order, and then ends."""
    return prompt + b"".join(sent(n) + prompt for n in counts)


def group_peer():
    """A group member that also learns each datagram's TTL and destination address."""
    peer = group_receiver(ttl=True)
    peer.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    return peer


def datagrams(peer, expected=0, timeout=10.0, quiet=0.05, limit=1000):
    """(payload, source, ttl, destination) of each datagram queued for the peer: waits up to
    `timeout` s for each of the `expected` first ones, then takes more until none comes for
    `quiet` s.
    The tests call it once the sender has ended, when everything it sent is delivered already."""
    got = []
    while len(got) < limit:
        peer.settimeout(timeout if len(got) < expected else quiet)
        try:
            data, ancillary, _, source = peer.recvmsg(70000, 256)
        except socket.timeout:
            break
        ttl = destination = None
        for level, kind, value in ancillary:
            if level == socket.IPPROTO_IP and kind == socket.IP_TTL:
                ttl = struct.unpack("i", value[:4])[0]
            elif level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                destination = socket.inet_ntoa(value[8:12])  # in_pktinfo.ipi_addr
        got.append((data, source, ttl, destination))
    return got


# The file of the line editor's library that the build found, empty where it found none; run by
# hand, Debian's.
LINE_EDITOR_LIBRARY = os.environ.get("LINE_EDITOR_LIBRARY", "libedit.so.2")


def line_editor_missing():
    """Why lines cannot be edited here: the editing library cannot be loaded (None if it can)."""
    if not LINE_EDITOR_LIBRARY:
        return "the build found no line editor library"
    try:
        ctypes.CDLL(LINE_EDITOR_LIBRARY)
    except OSError as error:
        return f"the line editor is not installed ({error})"
    return None


class TerminalSender:
    """quellis with standard input and output on one pseudo-terminal of 80 columns, as a user's
    shell starts it (its controlling terminal, in the foreground), or with either stream on a
    pipe instead. Keys are written as a user types them: a line's only once the program waits
    for it, which at a terminal is once the line is in the editor's hands (the terminal no
    longer in its line mode)."""

    def __init__(self, env, stdin_pipe=False, stdout_pipe=False, argv=(QUELLIS,)):
        self.stdin_pipe = stdin_pipe
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.output = b""
        # The terminal's mode as the program finds it, read before it can change it.
        self.before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen(
            list(argv), stdin=subprocess.PIPE if stdin_pipe else self.slave,
            stdout=subprocess.PIPE if stdout_pipe else self.slave, stderr=subprocess.PIPE,
            env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0 if not stdin_pipe else 1, termios.TIOCSCTTY, 0))

    def edits(self):
        """True while the terminal is out of its line mode: the editor waits for keys."""
        return not termios.tcgetattr(self.slave)[3] & termios.ICANON

    def wait_for_editor(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not self.edits():
            self.drain(0.01)
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the editor did not take the line; output {self.output!r}")

    def drain(self, wait):
        """Reads what the program has written to the terminal, waiting up to `wait` s."""
        while select.select([self.master], [], [], wait)[0]:
            self.output += os.read(self.master, 65536)
            wait = 0

    def type(self, keys, timeout=20.0):
        """Writes the keys in small pieces, reading the terminal meanwhile so that neither way
        fills up."""
        deadline = time.monotonic() + timeout
        while keys:
            if time.monotonic() > deadline:
                raise AssertionError(f"could not type {keys[:40]!r}...")
            readable, writable, _ = select.select([self.master], [self.master], [], 0.1)
            if readable:
                self.output += os.read(self.master, 65536)
            if writable:
                keys = keys[os.write(self.master, keys[:64]):]

    def wait_for_output(self, wanted, start, timeout=20.0):
        """Waits until the terminal has shown `wanted` after position `start`; returns where it
        ends. Fails as soon as the program has ended without showing it."""
        deadline = time.monotonic() + timeout
        while wanted not in self.output[start:]:
            ended = self.proc.poll() is not None
            self.drain(0.1)  # after an end, all that it wrote
            if wanted in self.output[start:]:
                break
            if ended or time.monotonic() > deadline:
                why = "the program ended" if ended else "timed out"
                raise AssertionError(f"{why}: wanted {wanted!r}, terminal shows "
                                     f"{self.output[start:]!r}")
        return self.output.index(wanted, start) + len(wanted)

    def wait_for_confirmation(self, count, start, sent=sent_utf8):
        """Waits for the next confirmation after position `start`, whatever its count, so that a
        wrong count fails as soon as it shows; returns where it ends. The terminal turns each
        line feed into CR LF."""
        end = self.wait_for_output(sent(0)[1:-1] + b"\r\n", start)
        expected = sent(count)[:-1] + b"\r\n"
        if not self.output[:end].endswith(expected):
            raise AssertionError(f"wanted {expected!r}, terminal shows {self.output[start:end]!r}")
        return end

    def finish(self, timeout=20.0):
        """Waits for the end; returns the exit status and standard error, after the line that
        names the interface sent through where the input is the terminal. Called in a finally
        clause while a failure is on its way, it ends the program at once instead: the test has
        failed already, and the program may be waiting for keys that will not come."""
        stderr = b""
        try:
            if sys.exc_info()[0] is None:
                self.proc.wait(timeout=timeout)
                stderr = self.proc.stderr.read()
                if not self.stdin_pipe:
                    stderr = without_sending_line(stderr)
        finally:
            end_process(self.proc)
            self.drain(0)
            os.close(self.master)
            os.close(self.slave)
        return self.proc.returncode, stderr


class Tmux:
    """A tmux server of a test's own, on a socket in a folder of its own, with one window that
    runs a command: keys typed as a user types them, the window resized, its screen read."""

    def __init__(self, test, command, env, columns=80, rows=24):
        if shutil.which("tmux") is None:
            if os.environ.get("CI") == "true":
                test.fail("tmux is missing (scripts/install-deps installs it)")
            test.skipTest("tmux is missing (scripts/install-deps installs it)")
        self.env = env
        self.folder = tempfile.mkdtemp(prefix="tmux.")
        self.socket = os.path.join(self.folder, "socket")
        self.server = None
        test.addCleanup(self.close)
        self.run("-u", "-f", "/dev/null", "new-session", "-d", "-s", "w", "-x", str(columns),
                 "-y", str(rows), command)
        self.server = int(self.run("display-message", "-p", "#{pid}"))
        self.run("set-option", "-g", "window-size", "manual")

    def run(self, *args):
        done = subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True,
                              timeout=20, env=self.env)
        if done.returncode != 0:
            raise AssertionError(f"tmux {args}: {done.stderr!r}")
        return done.stdout.decode()

    def type(self, text):
        self.run("send-keys", "-t", "w", "-l", text)

    def press(self, key):
        """A key by tmux's name for it: Enter, C-d."""
        self.run("send-keys", "-t", "w", key)

    def wait_for_terminal(self, condition, what):
        """Waits until condition(fd) holds of the window's terminal, opened as fd."""
        fd = os.open(self.run("display-message", "-p", "-t", "w", "#{pane_tty}").strip(),
                     os.O_RDONLY | os.O_NOCTTY)
        try:
            wait_until(lambda: condition(fd), timeout=20, what=what)
        finally:
            os.close(fd)

    def resize(self, columns):
        """Returns once the window's terminal has the new size, which sends SIGWINCH to the
        program in it: tmux may change it after the window."""
        self.run("resize-window", "-t", "w", "-x", str(columns))
        self.wait_for_terminal(
            lambda fd: struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ,
                                                         b"\0" * 8))[1] == columns,
            f"the window's terminal at {columns} columns")

    def wait_for_editor(self):
        """Returns once the window's terminal is out of its line mode: the editor waits for keys.
        Keys typed before, after its prompt, are the terminal's: it echoes them where the cursor
        stands, and the editor, which then draws the prompt and the line from the row's start,
        may draw them a second time."""
        self.wait_for_terminal(lambda fd: not termios.tcgetattr(fd)[3] & termios.ICANON,
                               "the editor to take the terminal")

    def screen(self):
        """The rows of the screen and its history, without the empty rows at the end."""
        rows = self.run("capture-pane", "-p", "-S", "-", "-t", "w").rstrip("\n").split("\n")
        while rows and rows[-1] == "":
            rows.pop()
        return rows

    def wait_for_screen(self, condition, what, timeout=10.0):
        """Waits until condition(rows) holds; returns the rows."""
        rows = []
        def holds():
            rows[:] = self.screen()
            return condition(rows)
        try:
            wait_until(holds, timeout=timeout, what=what)
        except AssertionError as error:
            raise AssertionError(f"{error}; the screen shows {rows!r}") from None
        return rows

    def close(self):
        # The server by its id, which ends the window's programs with a hang-up.
        if self.server is not None:
            try:
                os.kill(self.server, signal.SIGTERM)
            except ProcessLookupError:
                pass
            wait_until(lambda: process_gone(self.server), timeout=20,
                       what="the tmux server to end")
            self.server = None
        shutil.rmtree(self.folder, ignore_errors=True)


def process_gone(pid):
    """Whether the process has ended (a zombie that no one has reaped yet has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):  # gone before the open, or before the read
        return True


def screen_rows(output, columns):
    """The rows a terminal of `columns` shows after the bytes of `output` (UTF-8), and the row and
    column of its cursor: text, CR, LF,
    BS, the cursor moved up, down, left or right (ESC [ n A/B/C/D) and erased to the end of the
    line or the screen (ESC [ K, ESC [ J); the marks of pastes and colours show nothing. Any other
    control sequence fails: the test would not know what it shows."""
    rows, row, column = [[]], 0, 0
    text = output.decode("utf-8")
    i = 0
    while i < len(text):
        c = text[i]
        i += 1
        if c == "\x1b":
            end = i + 1
            while end < len(text) and not ("@" <= text[end] <= "~"):
                end += 1
            if text[i] != "[" or end == len(text):
                raise AssertionError(f"a control sequence not known here: {text[i - 1:end + 1]!r}")
            body, final, i = text[i + 1:end], text[end], end + 1
            count = int(body) if body.isdigit() else 1
            if final == "A":
                row = max(row - count, 0)
            elif final == "B":
                row += count
            elif final == "C":
                column += count
            elif final == "D":
                column = max(column - count, 0)
            elif final == "K" and body == "":
                rows[row][column:] = []
            elif final == "J" and body == "":
                rows[row][column:] = []
                del rows[row + 1:]
            elif not ((final in "hl" and body == "?2004") or final == "m"):
                raise AssertionError(f"a control sequence not known here: ESC[{body}{final}")
        elif c == "\r":
            column = 0
        elif c == "\n":
            row += 1
        elif c == "\b":
            column = max(column - 1, 0)
        elif c == "\a":
            pass
        else:
            width = 2 if unicodedata.east_asian_width(c) in "WF" else 1
            if column + width > columns:
                row, column = row + 1, 0
            while len(rows) <= row:
                rows.append([])
            cells = rows[row]
            cells.extend([" "] * (column + width - len(cells)))
            cells[column:column + width] = [c] + [""] * (width - 1)
            column += width
        while len(rows) <= row:
            rows.append([])
    return ["".join(cells).rstrip() for cells in rows], row, column


def type_lines(test, env, steps, last_key, sent=sent_utf8):
    """Types each step's keys once the editor waits, and checks that the step's payloads come
    out as datagrams, each confirmed on the terminal; then types `last_key`, which ends the run.
    Returns the terminal's bytes from the last confirmation on."""
    with group_peer() as peer:
        terminal = TerminalSender(env)
        at = 0
        try:
            for keys, payloads in steps:
                terminal.wait_for_editor()
                terminal.type(keys)
                for payload in payloads:
                    at = terminal.wait_for_confirmation(len(payload), at, sent)
                test.assertEqual([data for data, _, _, _ in datagrams(peer, len(payloads))],
                                 payloads)
            terminal.wait_for_editor()
            terminal.type(last_key)
        finally:
            status, stderr = terminal.finish()
        test.assertEqual((status, stderr), (0, b""))
        test.assertEqual(receive_until_marker(peer), [])
        return terminal.output[at:]


def process_state(pid):
    """The state letter of a process: R running, S sleeping, T stopped, Z ended..."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def shown(payload, port, source="127.0.0.1"):
    """The line orvane prints for a payload: its text ends at the first NUL."""
    return f"[UDP/{source}:{port}] ".encode() + payload.split(b"\0")[0] + b"\n"


def read_shown(orvane, expected, timeout=5.0):
    """As many lines as `expected` holds, joined, so that a payload's own line feeds count."""
    return b"".join(orvane.read_lines(expected.count(b"\n"), timeout))


def stop_quietly(test, orvane):
    """Ends orvane with SIGTERM, checks that the signal ended it and that it wrote nothing on
    standard error while it ran. One that a test ended itself must not have crashed."""
    ran = orvane.proc.poll() is None
    if ran:
        orvane.proc.terminate()
    status = orvane.proc.wait(timeout=TERMINATE_TIMEOUT)
    test.assertEqual(orvane.proc.stderr.read(), b"")
    if ran:
        test.assertEqual(status, -signal.SIGTERM)
    orvane.stop()


def _stopped(signum, frame):
    # Stopped from outside (SIGTERM, as from a timeout): ended as by Ctrl-C, so that what the
    # test made is taken down on the way out, its folders among them.
    raise KeyboardInterrupt(f"stopped by signal {signum}")


def main():
    assert_private_namespace()
    signal.signal(signal.SIGTERM, _stopped)
    unittest.main()
