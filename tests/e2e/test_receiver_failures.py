"""orvane end to end: output that fails, and how it fails to set up."""
import signal
import socket
import subprocess
import time
import unittest

from harness import (FAIL_SYSCALL, GROUP, LISTENING_ON_LOOPBACK, ORVANE, Orvane, PORT,
                     c_locale_env, group_members, main, send_from, shown, stop_quietly,
                     udp_sockets, wait_until)


class OutputFailureTest(unittest.TestCase):
    def test_output_that_fails(self):
        # A full disk is reported as a set-up failure is; a reader that went away ends it by SIGPIPE,
        # as any program that writes to a pipe (here before any datagram: it waits for none).
        cases = [
            ("a full disk", lambda: open("/dev/full", "wb"), 255,
             LISTENING_ON_LOOPBACK + b"orvane: write(): No space left on device\n"),
            ("a reader gone", None, -signal.SIGPIPE, LISTENING_ON_LOOPBACK),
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
                    wait_until(lambda: group_members() > members or proc.poll() is not None,
                               what="orvane to join")
                    send_from(b"first")
                    self.assertEqual(proc.wait(timeout=10), status)
                    self.assertEqual(proc.stderr.read(), stderr)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                    proc.wait(timeout=10)
                    proc.stderr.close()


    def test_ends_with_its_reader_at_once(self):
        # orvane | head -n 1: head ends after the first line, and orvane with it, not at the next
        # datagram, as the write of that one would have ended it: by SIGPIPE, or where SIGPIPE is
        # ignored, with 255 and no line.
        cases = [
            ("SIGPIPE as it comes", None, -signal.SIGPIPE),
            ("SIGPIPE ignored", lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN), 255),
        ]
        for name, preexec, status in cases:
            with self.subTest(name):
                members = group_members()
                proc = subprocess.Popen([ORVANE], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=c_locale_env(), preexec_fn=preexec)
                head = subprocess.Popen(["head", "-n", "1"], stdin=proc.stdout,
                                        stdout=subprocess.PIPE)
                proc.stdout.close()  # head holds the only reader
                try:
                    wait_until(lambda: group_members() > members, what="orvane to join")
                    port = send_from(b"first")
                    self.assertEqual(head.communicate(timeout=10)[0], shown(b"first", port))
                    head_ended = time.monotonic()
                    self.assertEqual(proc.wait(timeout=10), status)
                    self.assertLess(time.monotonic() - head_ended, 1.0)
                    self.assertEqual(proc.stderr.read(), LISTENING_ON_LOOPBACK)
                finally:
                    for p in (proc, head):
                        if p.poll() is None:
                            p.kill()
                        p.wait(timeout=10)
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
        ]
        for call, code, text in cases:
            with self.subTest(call=call, code=code):
                done = run_to_failure([FAIL_SYSCALL, call, str(code), ORVANE])
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (255, b"", f"orvane: {text}\n".encode()))

    def test_a_refused_membership_is_said_and_the_receiver_goes_on(self):
        # The system's limit of memberships, on a socket that holds none yet, and any other
        # refusal: no other socket is tried, and nothing ends.
        for code, text in [(105, b"No buffer space available"), (4000, b"Unknown error 4000")]:
            with self.subTest(code=code):
                orvane = Orvane([FAIL_SYSCALL, f"setsockopt:{IP_ADD_MEMBERSHIP}", str(code),
                                 ORVANE], joins=False)
                try:
                    self.assertEqual(orvane.listening,
                                     b"orvane: not listening on lo 127.0.0.1 (" + text +
                                     b"): the system refused; trying again at the next change\n")
                    self.assertEqual(len(udp_sockets(orvane.proc.pid)), 1)
                finally:
                    stop_quietly(self, orvane)

    def test_refused_delivery_option_is_no_matter(self):
        # A system without the option to receive only joined groups: orvane works all the same.
        orvane = Orvane([FAIL_SYSCALL, f"setsockopt:{IP_MULTICAST_ALL}", "92", ORVANE])
        try:
            port = send_from(b"hi")
            self.assertEqual(orvane.read_lines(1), [shown(b"hi", port)])
        finally:
            stop_quietly(self, orvane)


if __name__ == "__main__":
    main()
