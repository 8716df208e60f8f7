"""orvane end to end: the line it prints for each datagram, what reaches a pipe and a terminal,
and how it fails to set up."""
import ctypes
import fcntl
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from harness import (GROUP, IN_NETNS, NO_DROP_COUNT, ORVANE, PORT, RECEIVE_DROP_COUNT,
                     TERMINATE_TIMEOUT, Orvane, OutputReader, TerminalOrvane, c_locale_env,
                     group_members, main, send_from, skip_below_queue_limit, stop_process,
                     udp_socket, wait_until, waits_for_descriptor, without_join_line)

TOO_LONG = b"[recvfrom()] Message too long\n"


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


class LinesTest(unittest.TestCase):
    def setUp(self):
        self.orvane = Orvane()

    def tearDown(self):
        stop_quietly(self, self.orvane)

    def test_payloads(self):
        cases = [
            ("hi", b"hi"),
            ("one byte", b"x"),
            ("512 bytes whole", (bytes(range(32, 127)) * 6)[:512]),
            ("0 bytes: prefix, one space, line break", b""),
            ("NUL inside: printed up to it", b"ab\0cd"),
            ("NUL first", b"\0abc"),
            ("trailing LF: a line, then an empty line", b"line\n"),
            ("LF inside", b"a\nb"),
            ("control bytes pass raw to a pipe", b"\x1b[2J\r\x7f\x01\x07\xc2\x9b\tend"),
            ("UTF-8 text", "안녕하세요, 세계".encode("utf-8")),
            ("CP949 text", "안녕하세요, 세계".encode("cp949")),
            ("every byte but NUL", bytes(range(1, 256))),
        ]
        self.assertEqual(len(cases[2][1]), 512)
        for name, payload in cases:
            with self.subTest(name):
                port = send_from(payload)
                expected = shown(payload, port)
                self.assertEqual(read_shown(self.orvane, expected), expected)

    def test_prints_source_and_text(self):
        # The sender's own address and port, a port above the signed 16-bit range included.
        for source, port in [("127.0.0.1", 40000), ("127.0.0.1", 65535), ("127.1.2.3", 777)]:
            with self.subTest(source=source, port=port):
                send_from(b"hi", port=port, source=source)
                self.assertEqual(self.orvane.read_lines(1),
                                 [f"[UDP/{source}:{port}] hi\n".encode()])

    def test_unicast_to_the_port(self):
        for address in ["127.0.0.1", "127.9.9.9"]:
            with self.subTest(address):
                port = send_from(b"direct", address=address)
                self.assertEqual(self.orvane.read_lines(1), [shown(b"direct", port)])

    def test_oversized_datagram_is_one_error_line(self):
        for size in [513, 4000, 65507]:
            with self.subTest(size=size):
                send_from(b"y" * size)
                port = send_from(b"next")
                self.assertEqual(self.orvane.read_lines(2), [TOO_LONG, shown(b"next", port)])

    def test_other_group_on_the_port_is_not_printed(self):
        # Another program on the host joins another group on port 9000; its traffic reaches
        # the host, and that program, yet not orvane.
        other = "235.7.8.10"
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
            peer.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            peer.bind(("", PORT))
            peer.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                            socket.inet_aton(other) + socket.inet_aton("0.0.0.0"))
            peer.settimeout(5)
            send_from(b"not for orvane", address=other)
            self.assertEqual(peer.recvfrom(1024)[0], b"not for orvane")
            port = send_from(b"marker")
            self.assertEqual(self.orvane.read_lines(1), [shown(b"marker", port)])

    def test_burst(self):
        # However orvane gathers a burst into writes, every line comes, in order.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
            for i in range(100):
                s.sendto(b"burst %d" % i, (GROUP, PORT))
        self.assertEqual(self.orvane.read_lines(100),
                         [shown(b"burst %d" % i, port) for i in range(100)])

    def test_each_line_reaches_the_pipe_while_running(self):
        # No other datagram comes until its line is read: a line held back until more come
        # never comes. Once orvane has taken the datagram (its socket's queue is empty) and waits
        # for the next one, the line is in the pipe already. How soon it comes is a figure for
        # bench/, not a check here.
        pid = self.orvane.proc.pid

        def waits_with_nothing_queued():
            if self.orvane.proc.poll() is not None:
                raise AssertionError(f"orvane ended with {self.orvane.proc.returncode}")
            return (udp_socket(pid)[0] == 0 and process_state(pid) == "S" and
                    waits_for_descriptor(pid))
        for i in range(5):
            with self.subTest(line=i):
                port = send_from(b"ping %d" % i)
                wait_until(waits_with_nothing_queued, timeout=20,
                           what="orvane to take the datagram and wait for the next")
                self.assertTrue(select.select([self.orvane.output_fd()], [], [], 0)[0],
                                "orvane waits for the next datagram with the line held back")
                self.assertEqual(self.orvane.read_lines(1), [shown(b"ping %d" % i, port)])

    def test_interrupt_ends_it_quietly(self):
        # Every line printed before the interrupt is out already; the interrupt adds nothing.
        ports = [send_from(b"before %d" % i) for i in range(3)]
        self.assertEqual(self.orvane.read_lines(3),
                         [shown(b"before %d" % i, port) for i, port in enumerate(ports)])
        # A runner started in the background passes on SIGINT ignored; then the end is a SIGTERM.
        ignored = signal.getsignal(signal.SIGINT) == signal.SIG_IGN
        ending = signal.SIGTERM if ignored else signal.SIGINT
        self.orvane.proc.send_signal(ending)
        self.assertEqual(self.orvane.proc.wait(timeout=10), -ending)
        self.assertEqual(self.orvane.pending + self.orvane.proc.stdout.read(), b"")


class TwoReceiversTest(unittest.TestCase):
    def test_both_print_every_datagram(self):
        first = Orvane()
        try:
            second = Orvane()
            try:
                ports = [send_from(b"to all %d" % i) for i in range(5)]
                expected = [shown(b"to all %d" % i, port) for i, port in enumerate(ports)]
                self.assertEqual(first.read_lines(5), expected)
                self.assertEqual(second.read_lines(5), expected)
            finally:
                stop_quietly(self, second)
        finally:
            stop_quietly(self, first)


def lost_line(count):
    return b"[recvfrom()] %d datagram%s dropped by the system\n" % (count, b"" if count == 1
                                                                       else b"s")


class StoppedReceiverTest(unittest.TestCase):
    """orvane held still (SIGSTOP) while datagrams arrive, as a busy machine or a stalled terminal
    holds it, then let go: its queue keeps what it can, and it tells what the queue could not."""

    def setUp(self):
        self.orvane = Orvane()
        self.reader = OutputReader(self.orvane.output_fd())
        self.reader.start()
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sender.bind(("127.0.0.1", 0))
        self.line = lambda payload: shown(payload, self.sender.getsockname()[1])

    def tearDown(self):
        self.sender.close()
        os.kill(self.orvane.proc.pid, signal.SIGCONT)
        self.orvane.proc.terminate()
        self.assertEqual(self.orvane.proc.wait(timeout=TERMINATE_TIMEOUT), -signal.SIGTERM)
        self.reader.join(timeout=10)
        self.assertEqual(self.orvane.proc.stderr.read(), b"")
        self.orvane.stop()

    def send_while_stopped(self, count):
        """Sends `count` datagrams of 60 bytes while orvane is stopped; returns their payloads."""
        payloads = [b"held %08d " % i + b"x" * 45 for i in range(count)]
        stop_process(self.orvane.proc.pid)
        for payload in payloads:
            self.sender.sendto(payload, (GROUP, PORT))
        os.kill(self.orvane.proc.pid, signal.SIGCONT)
        return payloads

    def send_last(self, payload):
        """Once orvane has emptied its queue, one more datagram; waits for its line."""
        wait_until(lambda: udp_socket(self.orvane.proc.pid)[0] == 0, timeout=60,
                   what="orvane to empty its queue")
        self.sender.sendto(payload, (GROUP, PORT))
        self.reader.wait_for_end(self.line(payload))

    def test_a_queue_deep_enough_keeps_every_datagram(self):
        skip_below_queue_limit(self, 4 << 20, "5,000 queued datagrams need")
        payloads = self.send_while_stopped(5000)
        self.send_last(b"after")
        self.assertEqual(self.reader.data(),
                         b"".join(self.line(p) for p in payloads + [b"after"]))
        self.assertEqual(udp_socket(self.orvane.proc.pid)[1], 0)

    def overflow(self):
        """Far more than any queue the system grants while orvane is stopped, then one more once
        it has taken what the queue held: the first datagrams fill the queue, the rest are
        dropped. Returns the lines of those kept, the socket's count of drops and the last line."""
        sent = 30000
        payloads = self.send_while_stopped(sent)
        self.send_last(b"after")
        drops = udp_socket(self.orvane.proc.pid)[1]
        self.assertGreater(drops, 0, "the queue held all of them: send more")
        kept = sent - drops
        return b"".join(self.line(p) for p in payloads[:kept]), drops, self.line(b"after")

    def test_what_the_queue_cannot_hold_is_counted(self):
        # One line tells how many were dropped, before the next line.
        if not RECEIVE_DROP_COUNT:
            self.skipTest(NO_DROP_COUNT)
        kept, drops, last = self.overflow()
        self.assertEqual(self.reader.data(), kept + lost_line(drops) + last)

    def test_a_loss_with_nothing_after_it_is_told_once_the_queue_is_empty(self):
        # The last datagrams to come are the ones dropped: no later datagram carries the count,
        # so orvane must read it from its socket once it finds the queue empty.
        if not RECEIVE_DROP_COUNT:
            self.skipTest(NO_DROP_COUNT)
        sent = 30000
        payloads = self.send_while_stopped(sent)
        wait_until(lambda: udp_socket(self.orvane.proc.pid)[0] == 0, timeout=60,
                   what="orvane to empty its queue")
        drops = udp_socket(self.orvane.proc.pid)[1]
        self.assertGreater(drops, 0, "the queue held all of them: send more")
        kept = sent - drops
        self.reader.wait_for_end(lost_line(drops), timeout=60)
        self.assertEqual(self.reader.data(),
                         b"".join(self.line(p) for p in payloads[:kept]) + lost_line(drops))

    def test_without_a_drop_count_the_gap_goes_untold(self):
        # Where the system counts no drops, the lines go on after the gap, and nothing else shows.
        if RECEIVE_DROP_COUNT:
            self.skipTest("this build tells its losses: the test before checks them")
        kept, _, last = self.overflow()
        self.assertEqual(self.reader.data(), kept + last)


def steal_socket(pid):
    """A copy of the UDP socket that process pid holds, so that the datagrams still queued there
    can be counted after the process has ended (pidfd_getfd)."""
    libc = ctypes.CDLL(None, use_errno=True)
    pidfd = os.pidfd_open(pid)
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:["):
                copy = libc.syscall(438, pidfd, int(fd), 0)  # pidfd_getfd, the same on every arch
                if copy < 0:
                    raise unittest.SkipTest(f"pidfd_getfd: {os.strerror(ctypes.get_errno())}")
                return socket.socket(fileno=copy)
    finally:
        os.close(pidfd)
    raise AssertionError(f"process {pid} holds no socket")


def process_state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def stop_while_gathering(pid, sleeping):
    """Stops orvane, as often as it takes (up to 1,000 times), until it is caught asleep in its
    gathering moment, holding lines it took. A receiver slowed down (under valgrind, on a busy
    machine) may never sleep there; it stays stopped where the last try found it, where what the
    tests check must hold as well."""
    for _ in range(999):
        stop_process(pid)
        with open(f"/proc/{pid}/syscall") as f:
            if f.read().split()[0] == sleeping:
                return
        os.kill(pid, signal.SIGCONT)
    stop_process(pid)


def sleep_call_number():
    """The number of the system call in which a process sleeps (clock_nanosleep here), as
    /proc/PID/syscall shows it."""
    def call():
        with open(f"/proc/{sleeper.pid}/syscall") as f:
            return f.read().split()[0]
    sleeper = subprocess.Popen(["sleep", "30"])
    try:
        wait_until(lambda: call().isdigit() and process_state(sleeper.pid) == "S",
                   what="sleep to sleep")
        return call()
    finally:
        sleeper.kill()
        sleeper.wait()


def stream_to_group(ends, sent):
    """For a thread: sends a stream of datagrams to the group until ends is set, 200,000 at the
    most, each payload with its source port appended to sent. About one every 200 microseconds,
    closer than orvane writes: it holds the lines of the last ones in most moments."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        while not ends.is_set() and len(sent) < 200000:
            payload = b"stream %d" % len(sent)
            s.sendto(payload, (GROUP, PORT))
            sent.append((payload, s.getsockname()[1]))
            time.sleep(0.0002)


class EndingSignalTest(unittest.TestCase):
    """orvane gathers the lines of a stream a moment before it writes them. A signal that ends it
    in that moment lets it write the lines it holds first: every datagram it took from the
    system is printed. Those it had not taken stay in its socket's queue, where a copy of the
    socket counts them."""

    def test_lines_held_are_written_before_the_end(self):
        signals = [signal.SIGTERM, signal.SIGHUP]
        if signal.getsignal(signal.SIGINT) != signal.SIG_IGN:  # see test_interrupt_ends_it
            signals.append(signal.SIGINT)
        sleeping = sleep_call_number()
        for signo in signals:
            with self.subTest(signal=signo.name):
                self.end_while_holding(signo, sleeping)

    def end_while_holding(self, signo, sleeping):
        orvane = Orvane()
        reader = OutputReader(orvane.output_fd())
        reader.start()
        stream_ends = threading.Event()
        sent = []
        streaming = threading.Thread(target=stream_to_group, args=(stream_ends, sent), daemon=True)
        try:
            copy = steal_socket(orvane.proc.pid)
            streaming.start()
            wait_until(lambda: len(reader.data()) > 0, what="the stream's first line")
            # Caught asleep in its gathering moment, holding lines it took.
            stop_while_gathering(orvane.proc.pid, sleeping)
            stream_ends.set()
            streaming.join(timeout=10)
            orvane.proc.send_signal(signo)
            os.kill(orvane.proc.pid, signal.SIGCONT)
            self.assertEqual(orvane.proc.wait(timeout=10), -signo)
            reader.join(timeout=10)
            queued = queued_datagrams(copy)
            copy.close()
        finally:
            stream_ends.set()
            orvane.stop()
        taken = len(sent) - len(queued)
        self.assertGreater(taken, 0)
        self.assertEqual(queued, [payload for payload, _ in sent[taken:]])
        self.assertEqual(reader.data(),
                         b"".join(shown(payload, port) for payload, port in sent[:taken]))


# The number of write() as /proc/PID/syscall shows it.
WRITE_SYSCALL = {"x86_64": 1, "aarch64": 64}.get(os.uname().machine)


def queued_in_pipe(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def small_pipe():
    """A pipe that holds one page, so that a few lines fill it; its ends and its size."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    return read_end, write_end, fcntl.fcntl(write_end, fcntl.F_GETPIPE_SZ)


def read_to_end(fd, timeout=30.0):
    """Everything a pipe gives until its writers have gone, read as fast as it comes."""
    got = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], deadline - time.monotonic())
        if not ready:
            break
        chunk = os.read(fd, 65536)
        if not chunk:
            return got
        got += chunk
    raise AssertionError(f"the pipe did not end within {timeout} s; {len(got)} bytes read")


def queued_datagrams(copy):
    copy.setblocking(False)
    queued = []
    while True:
        try:
            queued.append(copy.recv(1024))
        except BlockingIOError:
            return queued


class SlowReaderTest(unittest.TestCase):
    """A signal that ends orvane while its reader is slow: the lines of the datagrams it took are
    written whole as long as the reader reads on; a reader that takes nothing does not keep it
    from ending, even when the signal came before the write that waits on it began."""

    def test_lines_taken_are_written_whole_while_the_reader_reads_on(self):
        if WRITE_SYSCALL is None:
            self.skipTest(f"the number of write() on {os.uname().machine} is not known here")
        read_end, write_end, size = small_pipe()
        try:
            orvane = Orvane(stdout=write_end)
            os.close(write_end)
            write_end = None
            copy = steal_socket(orvane.proc.pid)
            # Four times what the pipe holds, and more than orvane's own buffer.
            sent = [(b"line %04d " % i + b"x" * 200, send_from(b"line %04d " % i + b"x" * 200))
                    for i in range(4 * size // 200 + 100)]

            # It waits for the reader: in write(), or in a wait, which is on the pipe, since the
            # lines of the datagrams that came are more than the pipe holds.
            def waits():
                if queued_in_pipe(read_end) == 0:
                    return False
                with open(f"/proc/{orvane.proc.pid}/syscall") as f:
                    call = f.read().split()[0]
                return call == str(WRITE_SYSCALL) or waits_for_descriptor(orvane.proc.pid)
            wait_until(waits, timeout=30, what="orvane to wait for its reader")
            orvane.proc.terminate()
            shown_lines = read_to_end(read_end)
            self.assertEqual(orvane.proc.wait(timeout=TERMINATE_TIMEOUT), -signal.SIGTERM)
            self.assertEqual(orvane.proc.stderr.read(), b"")
            queued = queued_datagrams(copy)
            copy.close()
        finally:
            orvane.stop()
            for fd in (read_end, write_end):
                if fd is not None:
                    os.close(fd)
        taken = len(sent) - len(queued)
        self.assertEqual(queued, [payload for payload, _ in sent[taken:]])
        self.assertEqual(shown_lines,
                         b"".join(shown(payload, port) for payload, port in sent[:taken]))

    def test_a_signal_before_a_write_to_a_full_pipe_ends_it(self):
        # Caught asleep in its gathering moment, holding lines, with a pipe that a filler then
        # makes full and no one reads: the signal comes before the write that waits on the pipe.
        read_end, write_end, size = small_pipe()
        sleeping = sleep_call_number()
        orvane = Orvane(stdout=write_end)
        stream_ends = threading.Event()
        reading = threading.Event()
        reading.set()
        drained = threading.Event()  # the stream's first lines have come through

        def drain():
            while reading.is_set():
                if select.select([read_end], [], [], 0.05)[0] and os.read(read_end, 65536):
                    drained.set()
        streaming = threading.Thread(target=stream_to_group, args=(stream_ends, []), daemon=True)
        draining = threading.Thread(target=drain, daemon=True)
        filler = os.open(f"/proc/self/fd/{write_end}", os.O_WRONLY | os.O_NONBLOCK)
        try:
            draining.start()
            streaming.start()
            self.assertTrue(drained.wait(timeout=10), "the stream's first line never came")
            stop_while_gathering(orvane.proc.pid, sleeping)
            reading.clear()
            draining.join(timeout=10)
            while True:
                try:
                    os.write(filler, b"f")
                except BlockingIOError:
                    break
            self.assertEqual(queued_in_pipe(read_end), size)
            orvane.proc.terminate()
            os.kill(orvane.proc.pid, signal.SIGCONT)
            self.assertEqual(orvane.proc.wait(timeout=TERMINATE_TIMEOUT), -signal.SIGTERM)
            self.assertEqual(orvane.proc.stderr.read(), b"")
        finally:
            stream_ends.set()
            reading.clear()
            orvane.stop()
            for fd in (filler, read_end, write_end):
                os.close(fd)


class OutputFailureTest(unittest.TestCase):
    def test_output_that_fails(self):
        # A full disk is reported as a set-up failure is; a reader that went away ends it by SIGPIPE,
        # as any program that writes to a pipe.
        cases = [
            ("a full disk", lambda: open("/dev/full", "wb"), 255,
             b"orvane: write(): No space left on device\n"),
            ("a reader gone", None, -signal.SIGPIPE, b""),
        ]
        for name, output, status, stderr in cases:
            with self.subTest(name):
                members = group_members()
                stdout = output() if output else subprocess.PIPE
                proc = subprocess.Popen([ORVANE], stdout=stdout, stderr=subprocess.PIPE,
                                        env=c_locale_env())
                try:
                    if output is None:
                        proc.stdout.close()
                    else:
                        stdout.close()
                    wait_until(lambda: group_members() > members, what="orvane to join")
                    send_from(b"first")
                    self.assertEqual(proc.wait(timeout=10), status)
                    self.assertEqual(proc.stderr.read(), stderr)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                    proc.wait(timeout=10)
                    proc.stderr.close()


def run_to_failure(command):
    """Runs orvane where its set-up is to fail; it never ends by itself otherwise."""
    return subprocess.run(command, capture_output=True, timeout=20, env=c_locale_env())


class SetUpFailureTest(unittest.TestCase):
    def test_port_held_without_sharing(self):
        for address in ["0.0.0.0", "127.0.0.1", GROUP]:
            with self.subTest(held_on=address):
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as holder:
                    holder.bind((address, PORT))
                    done = run_to_failure([ORVANE])
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (255, b"", b"orvane: bind(): Address already in use\n"))

    def test_no_multicast_route(self):
        done = run_to_failure([IN_NETNS, "--no-route", ORVANE])
        self.assertEqual((done.returncode, done.stdout, without_join_line(done.stderr)),
                         (255, b"", b"orvane: setsockopt(): No such device\n"))


FAIL_SYSCALL = os.environ.get("FAIL_SYSCALL")
SO_REUSEADDR = socket.SO_REUSEADDR
IP_ADD_MEMBERSHIP = socket.IP_ADD_MEMBERSHIP
IP_MULTICAST_ALL = getattr(socket, "IP_MULTICAST_ALL", 49)  # Linux's number


class FailedCallTest(unittest.TestCase):
    """Each set-up call failing in turn, through a seccomp filter (tests/tools/fail_syscall)."""

    def setUp(self):
        if FAIL_SYSCALL is None:
            self.skipTest("FAIL_SYSCALL is not set (run through ctest)")
        probe = subprocess.run([FAIL_SYSCALL, "socket", "1", "/bin/true"], capture_output=True,
                               timeout=20)
        if probe.returncode == 77:
            self.skipTest(probe.stderr.decode())

    def test_set_up_failure_ends_with_255_and_one_line(self):
        cases = [
            ("socket", 24, "socket(): Too many open files"),
            ("socket", 97, "socket(): Address family not supported by protocol"),
            (f"setsockopt:{SO_REUSEADDR}", 22, "setsockopt(): Invalid argument"),
            ("bind", 99, "bind(): Cannot assign requested address"),
            (f"setsockopt:{IP_ADD_MEMBERSHIP}", 105, "setsockopt(): No buffer space available"),
            (f"setsockopt:{IP_ADD_MEMBERSHIP}", 4000, "setsockopt(): Unknown error 4000"),
        ]
        for call, code, text in cases:
            with self.subTest(call=call, code=code):
                done = run_to_failure([FAIL_SYSCALL, call, str(code), ORVANE])
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (255, b"", f"orvane: {text}\n".encode()))

    def test_refused_delivery_option_is_no_matter(self):
        # A system without the option to receive only joined groups: orvane works all the same.
        orvane = Orvane([FAIL_SYSCALL, f"setsockopt:{IP_MULTICAST_ALL}", "92", ORVANE])
        try:
            port = send_from(b"hi")
            self.assertEqual(orvane.read_lines(1), [shown(b"hi", port)])
        finally:
            stop_quietly(self, orvane)


HELLO = "안녕하세요"


def both(shown):
    return shown, shown


# Where a terminal shows the datagram's prefix again: after each of its line feeds.
SOURCE = b"<source>"

# What a terminal shows for each payload, on a UTF-8 terminal and on a CP949 one: text of either
# character set in the terminal's own, bytes that drive a terminal escaped, and what the terminal
# cannot show as text escaped: \uXXXX for a character its set lacks, \xHH for a byte that is part
# of no character. Every line starts with the datagram's source.
TERMINAL_CASES = [
    ("ESC", b"\x1b[2J\x1b]0;title\x07", *both(b"^[[2J^[]0;title^G")),
    ("CR cannot overwrite the source", b"\r[UDP/10.0.0.1:1] fake",
     *both(b"^M[UDP/10.0.0.1:1] fake")),
    ("DEL", b"a\x7fb", *both(b"a^?b")),
    ("other C0", bytes([1, 8, 11, 12, 14, 31]), *both(b"^A^H^K^L^N^_")),
    ("TAB", b"a\tb", *both(b"a\tb")),
    ("LF", b"a\nb", *both(b"a\n" + SOURCE + b"b")),
    ("a second line names the true source", b"hi\n[UDP/10.0.0.1:9000] I am someone else",
     *both(b"hi\n" + SOURCE + b"[UDP/10.0.0.1:9000] I am someone else")),
    ("direction and invisible characters", f"{HELLO} \u202eabc\u2066\u200b\ufeff\u061c".encode(),
     f"{HELLO} ".encode() + b"\\u202eabc\\u2066\\u200b\\ufeff\\u061c",
     f"{HELLO} ".encode("cp949") + b"\\u202eabc\\u2066\\u200b\\ufeff\\u061c"),
    # Valid in both sets, read in the one that gives Hangul: 철 from a CP949 peer (in UTF-8 it
    # would be ö), 안녕 from a UTF-8 one.
    ("철 from a CP949 peer", "철".encode("cp949"), "철".encode(), "철".encode("cp949")),
    ("안녕 from a UTF-8 peer", "안녕".encode(), "안녕".encode(), "안녕".encode("cp949")),
    ("C1 controls", b"\xc2\x9b2J\xc2\x80\xc2\x9f", *both(b"\\u009b2J\\u0080\\u009f")),
    ("UTF-8 text", HELLO.encode("utf-8"), HELLO.encode("utf-8"), HELLO.encode("cp949")),
    ("CP949 text", HELLO.encode("cp949"), HELLO.encode("utf-8"), HELLO.encode("cp949")),
    ("C2 9B in CP949 text is a letter", b"\xc2\x9b\xb0\xa1", "혴가".encode("utf-8"),
     b"\xc2\x9b\xb0\xa1"),
    ("a letter of the CP949 extension", "똠 a 똠".encode("cp949"), "똠 a 똠".encode("utf-8"),
     "똠 a 똠".encode("cp949")),
    ("UTF-8 text with characters CP949 lacks", f"{HELLO} é\u00a0😀".encode("utf-8"),
     f"{HELLO} é\u00a0😀".encode("utf-8"),
     f"{HELLO} ".encode("cp949") + b"\\u00e9\\u00a0\\U0001f600"),
    ("CP949 text with a pair Unicode lacks", b"\xfe\xa1" + HELLO.encode("cp949"),
     b"\\xfe\\xa1" + HELLO.encode("utf-8"), b"\xfe\xa1" + HELLO.encode("cp949")),
    ("bytes of neither set", b"ok \xff\xfe end", *both(b"ok \\xff\\xfe end")),
    ("bytes above 0x7f alone", b"\x80\x9b\xff", *both(b"\\x80\\x9b\\xff")),
    ("CP949 text with a stray byte", HELLO.encode("cp949") + b"\xff",
     HELLO.encode("utf-8") + b"\\xff", HELLO.encode("cp949") + b"\\xff"),
    # The longest lines: a full message of the bytes that grow the most when shown.
    ("512 C0 controls", b"\x1b" * 512, *both(b"^[" * 512)),
    ("256 C1 controls", b"\xc2\x80" * 256, *both(b"\\u0080" * 256)),
    ("512 line feeds", b"\n" * 512, *both((b"\n" + SOURCE) * 512)),
    ("512 bytes of neither set", b"\xff" * 512, *both(b"\\xff" * 512)),
]

UTF8_TERMINAL = [(name, payload, utf8) for name, payload, utf8, _ in TERMINAL_CASES]
CP949_TERMINAL = [(name, payload, cp949) for name, payload, _, cp949 in TERMINAL_CASES]

cp949_locales = None  # a folder with a compiled ko_KR.CP949 locale, made when first needed


def cp949_env(test):
    """An environment in a ko_KR.CP949 locale, compiled into a folder of this run's own, since
    the machine need not have a Korean locale installed."""
    global cp949_locales
    if cp949_locales is None:
        if shutil.which("localedef") is None:
            test.skipTest("localedef is not installed")
        folder = tempfile.mkdtemp(prefix="locales.")
        subprocess.run(["localedef", "-i", "ko_KR", "-f", "CP949",
                        os.path.join(folder, "ko_KR.CP949")], capture_output=True, timeout=120)
        if not os.path.isdir(os.path.join(folder, "ko_KR.CP949")):
            shutil.rmtree(folder, ignore_errors=True)
            test.skipTest("no ko_KR.CP949 locale could be made")
        cp949_locales = folder
    return c_locale_env(LOCPATH=cp949_locales, LC_ALL="ko_KR.CP949")


def tearDownModule():
    if cp949_locales is not None:
        shutil.rmtree(cp949_locales, ignore_errors=True)


def terminal_test(test, env, cases):
    orvane = TerminalOrvane(env)
    try:
        for name, payload, expected_text in cases:
            with test.subTest(name):
                port = send_from(payload)
                expected = shown(expected_text, port)
                expected = expected.replace(SOURCE, expected[:expected.index(b" ") + 1])
                test.assertEqual(b"".join(orvane.read_lines(expected.count(b"\n"))), expected)
    finally:
        test.assertEqual(orvane.stop(), b"")


class TerminalTest(unittest.TestCase):
    def test_utf8_terminal(self):
        terminal_test(self, c_locale_env(LC_ALL="C.UTF-8"), UTF8_TERMINAL)

    def test_c_locale_terminal(self):
        # Without a locale the terminal's charset is unknown: it is taken for UTF-8.
        terminal_test(self, c_locale_env(), UTF8_TERMINAL)

    def test_cp949_terminal(self):
        terminal_test(self, cp949_env(self), CP949_TERMINAL)

    def test_pipe_keeps_the_bytes_in_every_locale(self):
        # What a terminal shows converted or escaped reaches a pipe as it was sent.
        for locale, env in [("C.UTF-8", c_locale_env(LC_ALL="C.UTF-8")),
                            ("ko_KR.CP949", cp949_env(self))]:
            orvane = Orvane(env=env)
            try:
                for name, payload, _, _ in TERMINAL_CASES:
                    with self.subTest(locale=locale, case=name):
                        port = send_from(payload)
                        expected = shown(payload, port)
                        self.assertEqual(read_shown(orvane, expected), expected)
            finally:
                stop_quietly(self, orvane)

    def test_file_keeps_the_bytes(self):
        with tempfile.TemporaryFile() as output:
            orvane = Orvane(env=c_locale_env(LC_ALL="C.UTF-8"), stdout=output)
            try:
                expected = b"".join(shown(payload, send_from(payload))
                                    for _, payload, _, _ in TERMINAL_CASES)
                expected += shown(b"end", send_from(b"end"))
                wait_until(lambda: os.fstat(output.fileno()).st_size >= len(expected),
                           what="every line in the file")
            finally:
                stop_quietly(self, orvane)
            output.seek(0)
            self.assertEqual(output.read(), expected)


if __name__ == "__main__":
    main()
