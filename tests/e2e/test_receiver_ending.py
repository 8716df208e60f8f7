"""orvane end to end: a signal that ends it while it holds lines it took, and while its reader is
slow."""
import ctypes
import fcntl
import os
import select
import signal
import socket
import struct
import subprocess
import termios
import threading
import time
import unittest

from harness import (GROUP, Orvane, OutputReader, PORT, TERMINATE_TIMEOUT, assert_same_items, main,
                     process_state, receive_queue_figures, send_from, shown, stop_process,
                     wait_until, waits_for_descriptor)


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


def stream_to_group(ends, sent, queue):
    """For a thread: sends a stream of datagrams to the group until ends is set, 200,000 at the
    most, each payload with its source port appended to sent. About one every 200 microseconds,
    closer than orvane writes: it holds the lines of the last ones in most moments. It waits
    while orvane's queue (queue, a copy of its socket) is half full, so that the kernel drops
    none of it while orvane is stopped: what orvane did not take is all in the queue."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        while not ends.is_set() and len(sent) < 200000:
            queued, room, _ = receive_queue_figures(queue)
            if queued > room // 2:
                time.sleep(0.001)
                continue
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
        try:
            copy = steal_socket(orvane.proc.pid)
            streaming = threading.Thread(target=stream_to_group, args=(stream_ends, sent, copy),
                                         daemon=True)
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
            dropped = receive_queue_figures(copy)[2]
            queued = queued_datagrams(copy)
            copy.close()
        finally:
            stream_ends.set()
            orvane.stop()
        self.assertEqual(dropped, 0)
        taken = len(sent) - len(queued)
        self.assertGreater(taken, 0)
        assert_same_items(self, queued, [payload for payload, _ in sent[taken:]],
                          "datagrams left queued")
        assert_same_items(self, reader.data().splitlines(keepends=True),
                          [shown(payload, port) for payload, port in sent[:taken]], "lines")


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
        assert_same_items(self, queued, [payload for payload, _ in sent[taken:]],
                          "datagrams left queued")
        assert_same_items(self, shown_lines.splitlines(keepends=True),
                          [shown(payload, port) for payload, port in sent[:taken]], "lines")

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
        draining = threading.Thread(target=drain, daemon=True)
        filler = os.open(f"/proc/self/fd/{write_end}", os.O_WRONLY | os.O_NONBLOCK)
        copy = None
        try:
            copy = steal_socket(orvane.proc.pid)
            streaming = threading.Thread(target=stream_to_group, args=(stream_ends, [], copy),
                                         daemon=True)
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
            if copy is not None:
                copy.close()
            for fd in (filler, read_end, write_end):
                os.close(fd)


if __name__ == "__main__":
    main()
