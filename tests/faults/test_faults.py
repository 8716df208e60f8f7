"""Faults that the programs live through without a restart: the multicast route or the interface
going away and coming back, the reader of the output going away, closed standard descriptors."""
import os
import select
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import (LISTENING_ON_LOOPBACK, ORVANE, PROMPT_UTF8, QUELLIS, Orvane,  # noqa: E402
                     bytes_written, c_locale_env, end_by_sigterm, end_process, group_members, group_receiver,
                     main, read_exactly, read_until, receive_until_marker, send_from, sent_utf8,
                     wait_until, waits_for_descriptor)

ROUTE = ["224.0.0.0/4", "dev", "lo", "src", "127.0.0.1"]
NO_INTERFACE_YET = b"orvane: no network interface to listen on; waiting for one to come up\n"


UNREACHABLE = b"[sendto()] Network is unreachable\n"
# Whether the build is told of changed routes (ctest sets it); without, the sender looks every 2 s.
INTERFACE_NOTICES = os.environ.get("INTERFACE_NOTICES", "1") == "1"


def ip(*args):
    subprocess.run(["ip", *args], check=True, timeout=10)


def sent_until_one_fails(quellis, line, within=10.0):
    """Types line into quellis until its send fails, one at a time; how many went out before.
    Told of the route's loss, the sender fails the first; where it is not told (the portable
    build), it sees the loss at its next look, within 2 s, and until then a line goes where the
    route led."""
    went = 0
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        quellis.stdin.write(line)
        quellis.stdin.flush()
        got = read_until(quellis.stdout.fileno(), lambda got: got.endswith(PROMPT_UTF8),
                         what="the line's outcome and the prompt")
        if got == UNREACHABLE + PROMPT_UTF8:
            return went
        if got != sent_utf8(len(line) - 1) + PROMPT_UTF8:
            raise AssertionError(f"quellis answered {line!r} with {got!r}")
        went += 1
        time.sleep(0.05)  # a person's pace, not a flood of lines for the receiving peer
    raise AssertionError(f"no send failed within {within} s of the route's loss")


class RouteTest(unittest.TestCase):
    def tearDown(self):
        subprocess.run(["ip", "route", "replace", *ROUTE], timeout=10)

    def test_sends_fail_without_the_route_and_succeed_once_it_is_back(self):
        with group_receiver() as peer:
            quellis = subprocess.Popen([QUELLIS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, env=c_locale_env())
            try:
                read_exactly(quellis.stdout, PROMPT_UTF8)
                quellis.stdin.write(b"one\n")
                quellis.stdin.flush()
                read_exactly(quellis.stdout, sent_utf8(3) + PROMPT_UTF8)

                ip("route", "del", *ROUTE)
                went = sent_until_one_fails(quellis, b"two\n")
                if INTERFACE_NOTICES:
                    self.assertEqual(went, 0)
                quellis.stdin.write(b"three\n")
                quellis.stdin.flush()
                read_exactly(quellis.stdout, UNREACHABLE + PROMPT_UTF8)

                ip("route", "add", *ROUTE)
                quellis.stdin.write(b"four\n")
                quellis.stdin.flush()
                read_exactly(quellis.stdout, sent_utf8(4) + PROMPT_UTF8)
                quellis.stdin.close()
                # Lines went out after the failures, but the status still tells of them.
                self.assertEqual(quellis.wait(timeout=10), 1)
                self.assertEqual(quellis.stdout.read(), b"")
                self.assertEqual(quellis.stderr.read(), b"")
            finally:
                end_process(quellis)
            self.assertEqual([data for data, _, _ in receive_until_marker(peer)],
                             [b"one"] + [b"two"] * went + [b"four"])


class InterfaceTest(unittest.TestCase):
    def tearDown(self):
        subprocess.run(["ip", "link", "set", "lo", "up"], timeout=10)
        subprocess.run(["ip", "route", "replace", *ROUTE], timeout=10)

    def test_receiver_keeps_going_when_loopback_goes_down_and_up(self):
        orvane = Orvane()
        try:
            port = send_from(b"before", port=40001)
            self.assertEqual(orvane.read_lines(1), [f"[UDP/127.0.0.1:{port}] before\n".encode()])
            # Each step waits for orvane to say it has seen it: a datagram sent before it has
            # joined again would be lost, and one sent before it saw the link go would prove nothing.
            ip("link", "set", "lo", "down")
            self.assertEqual(orvane.next_stderr_line(timeout=60), NO_INTERFACE_YET)
            ip("link", "set", "lo", "up")
            # Taking the link down drops the routes through it; the group needs its route back.
            ip("route", "replace", *ROUTE)
            self.assertEqual(orvane.next_stderr_line(timeout=60), LISTENING_ON_LOOPBACK)
            port = send_from(b"after", port=40002)
            self.assertEqual(orvane.read_lines(1), [f"[UDP/127.0.0.1:{port}] after\n".encode()])
            self.assertIsNone(orvane.proc.poll())
            self.assertEqual(orvane.pending, b"")
        finally:
            orvane.stop()


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


class LostReaderTest(unittest.TestCase):
    def test_receiver_ends_once_its_reader_is_gone(self):
        # With SIGPIPE at its default the signal ends orvane; with SIGPIPE ignored, as some
        # parents leave it, its write fails with EPIPE instead, and it must end all the same.
        for sigpipe in ("default", "ignored"):
            with self.subTest(sigpipe=sigpipe):
                members = group_members()
                head = subprocess.Popen(["head", "-n", "1"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
                orvane = subprocess.Popen(
                    [ORVANE], stdout=head.stdin, stderr=subprocess.PIPE, env=c_locale_env(),
                    restore_signals=sigpipe == "default",
                    preexec_fn=ignore_sigpipe if sigpipe == "ignored" else None)
                head.stdin.close()
                try:
                    wait_until(lambda: group_members() > members, what="orvane to join")
                    port = send_from(b"first", port=40003)
                    self.assertEqual(head.stdout.read(),
                                     f"[UDP/127.0.0.1:{port}] first\n".encode())
                    self.assertEqual(head.wait(timeout=5), 0)
                    # The next line it prints finds no reader.
                    send_from(b"second", port=40003)
                    status = orvane.wait(timeout=5)
                    if sigpipe == "default":
                        self.assertEqual(status, -signal.SIGPIPE)
                    else:
                        self.assertEqual(status, 255)
                    self.assertEqual(orvane.stderr.read(), LISTENING_ON_LOOPBACK)
                finally:
                    end_process(orvane)
                    end_process(head)


class SlowReaderTest(unittest.TestCase):
    def test_receiver_waits_for_a_full_non_blocking_pipe(self):
        # A pipe that another program made non-blocking fails a write with EAGAIN once it is
        # full: the reader is slow, not gone, and orvane must wait for it.
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        members = group_members()
        orvane = subprocess.Popen([ORVANE], stdout=write_end, stderr=subprocess.PIPE,
                                  env=c_locale_env())
        os.close(write_end)
        try:
            wait_until(lambda: group_members() > members, what="orvane to join")
            for i in range(400):  # more than the pipe holds
                send_from(b"x" * 500, port=40004)
                if i % 50 == 49:
                    time.sleep(0.05)
            # More to print than the pipe holds: a write finds no room, and orvane waits for it
            # in poll() (it waits for datagrams in recvmmsg()). An orvane that took the full
            # pipe for a reader gone would end, and print no more.
            wait_until(lambda: waits_for_descriptor(orvane.pid), timeout=60,
                       what="orvane to wait for room in the pipe")
            drained = b""
            last = b"[UDP/127.0.0.1:40004] last\n"
            deadline = time.monotonic() + 60
            sent_last = False
            while not drained.endswith(last) and time.monotonic() < deadline:
                if select.select([read_end], [], [], 0.2)[0]:
                    drained += os.read(read_end, 1 << 20)
                elif not sent_last:
                    send_from(b"last", port=40004)
                    sent_last = True
            self.assertTrue(drained.endswith(last), drained[-200:])
            self.assertGreater(drained.count(b"\n"), 100)
        finally:
            status = end_by_sigterm(orvane)
            os.close(read_end)
        self.assertEqual(status, -signal.SIGTERM)


@unittest.skipIf(os.environ.get("MEMCHECK") == "1",
                 "under memcheck, its own log file takes the descriptor that was closed")
class ClosedDescriptorTest(unittest.TestCase):
    def test_sender_with_closed_standard_output_still_sends(self):
        with group_receiver() as peer:
            quellis = subprocess.Popen(["sh", "-c", 'exec "$0" >&-', QUELLIS],
                                       stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env=c_locale_env())
            try:
                quellis.stdin.write(b"one\n")
                quellis.stdin.flush()
                peer.settimeout(60)
                self.assertEqual(peer.recv(1024), b"one")
                # Its socket must not have taken the place of standard output.
                fd1 = os.readlink(f"/proc/{quellis.pid}/fd/1")
                self.assertFalse(fd1.startswith("socket:"), fd1)
                quellis.stdin.write(b"two\nthree")
                quellis.stdin.close()
                self.assertEqual(quellis.wait(timeout=10), 0)
                self.assertEqual(quellis.stderr.read(), b"")
            finally:
                end_process(quellis)
            self.assertEqual([data for data, _, _ in receive_until_marker(peer)],
                             [b"two", b"three"])

    def test_sender_with_closed_standard_input_ends_at_once(self):
        # A socket in the place of standard input would be read as input, and waited on.
        done = subprocess.run(["sh", "-c", 'exec "$0" <&-', QUELLIS], capture_output=True,
                              timeout=10, env=c_locale_env())
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, PROMPT_UTF8, b""))

    def test_receiver_with_closed_standard_output_keeps_receiving(self):
        # Its lines go to /dev/null, which takes them: what orvane hands to write() tells that it
        # received and wrote each, the second batch after the first was written.
        members = group_members()
        orvane = subprocess.Popen(["sh", "-c", 'exec "$0" >&-', ORVANE],
                                  stderr=subprocess.PIPE, env=c_locale_env())
        try:
            wait_until(lambda: group_members() > members, what="orvane to join")
            self.assertEqual(os.readlink(f"/proc/{orvane.pid}/fd/1"), "/dev/null")
            written = bytes_written(orvane.pid)
            for count in (3, 1):
                ports = [send_from(b"into the void") for _ in range(count)]
                written += sum(len(b"[UDP/127.0.0.1:%d] into the void\n" % p) for p in ports)
                wait_until(lambda: bytes_written(orvane.pid) >= written, timeout=60,
                           what=f"orvane to write {written} bytes")
        finally:
            status = end_by_sigterm(orvane)
        self.assertEqual(status, -signal.SIGTERM)  # it was still there to be ended


if __name__ == "__main__":
    main()
