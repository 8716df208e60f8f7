"""quellis end to end: failed sends, failed set-up, and output that is lost."""
import contextlib
import os
import socket
import subprocess
import unittest

from harness import (FAIL_SYSCALL, FULL, IN_NETNS, PROMPT_UTF8, QUELLIS, c_locale_env, datagrams,
                     end_process, group_peer, main, receive_until_marker, without_join_line)


class FailureTest(unittest.TestCase):
    """A failed send is printed and passed over; a failed set-up ends the sender at once."""

    def setUp(self):
        if FAIL_SYSCALL is None:
            self.skipTest("FAIL_SYSCALL is not set (run through ctest)")

    def fail_call(self, call, code):
        return [FAIL_SYSCALL, call, str(code), QUELLIS]

    def test_failed_send_prints_a_line_and_goes_on(self):
        cases = [
            ("no multicast route", [IN_NETNS, "--no-route", QUELLIS], b"Network is unreachable"),
            ("no buffer space", self.fail_call("sendto", 105), b"No buffer space available"),
            ("a code without a system text", self.fail_call("sendto", 4000), b"Unknown error 4000"),
        ]
        with group_peer() as peer:
            for name, argv, text in cases:
                with self.subTest(name):
                    done = subprocess.run(argv, input=b"one\n" + FULL + b"z\nlast",
                                          capture_output=True, timeout=20, env=c_locale_env())
                    if done.returncode == 77:
                        self.skipTest(done.stderr.decode())
                    # The run goes on to its end, and its status tells that sends failed.
                    self.assertEqual((done.returncode, without_join_line(done.stderr)), (1, b""))
                    failed = b"[sendto()] " + text + b"\n"
                    self.assertEqual(done.stdout, PROMPT_UTF8 + (failed + PROMPT_UTF8) * 4)
                    self.assertEqual(receive_until_marker(peer), [])

    def test_set_up_failure_ends_with_255_and_one_line(self):
        cases = [
            ("socket", 24, "quellis: socket(): Too many open files\n"),
            ("socket", 97, "quellis: socket(): Address family not supported by protocol\n"),
            ("setsockopt", 22, "quellis: setsockopt(): Invalid argument\n"),
            ("setsockopt", 4000, "quellis: setsockopt(): Unknown error 4000\n"),
        ]
        for call, code, line in cases:
            with self.subTest(call=call, code=code):
                # Standard input stays open and silent: the sender must end without reading it.
                read_end, write_end = os.pipe()
                try:
                    proc = subprocess.Popen(self.fail_call(call, code), stdin=read_end,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            env=c_locale_env())
                    os.close(read_end)
                    try:
                        stdout, stderr = proc.communicate(timeout=20)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                            proc.communicate(timeout=5)
                finally:
                    os.close(write_end)
                if proc.returncode == 77:
                    self.skipTest(stderr.decode())
                self.assertEqual((proc.returncode, stdout, stderr), (255, b"", line.encode()))


class LostOutputTest(unittest.TestCase):
    """The confirmations are a report, the datagrams the job: when nobody reads the report any
    more, or it cannot be written, every line is still sent, and the status tells whether every
    send went out."""

    LINES = [b"one", b"two", b"three", b"four"]

    def test_reader_gone(self):
        # As "quellis | head -c 1", with each line written once the one before has gone out. A
        # sender that a write to the gone reader ended (SIGPIPE) shows in its status and in the
        # lines missing, not in this test's own writes failing.
        proc = subprocess.Popen([QUELLIS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=c_locale_env())
        try:
            with group_peer() as peer:
                peer.settimeout(10)
                self.assertEqual(os.read(proc.stdout.fileno(), 1), PROMPT_UTF8[:1])
                proc.stdout.close()
                heard = []
                for line in self.LINES:
                    try:
                        proc.stdin.write(line + b"\n")
                        proc.stdin.flush()
                        heard.append(peer.recv(65536))
                    except (BrokenPipeError, socket.timeout):  # the sender has ended
                        break
                with contextlib.suppress(BrokenPipeError):
                    proc.stdin.close()
                self.assertEqual((proc.wait(timeout=10), heard), (0, self.LINES))
            self.assertEqual(proc.stderr.read(), b"")
        finally:
            end_process(proc)

    def test_output_fails(self):
        cases = [
            ("a full disk", [QUELLIS], 0),
            ("a failed send too", [IN_NETNS, "--no-route", QUELLIS], 1),
        ]
        for name, argv, status in cases:
            with self.subTest(name), group_peer() as peer, open("/dev/full", "wb") as full:
                done = subprocess.run(argv, input=b"\n".join(self.LINES) + b"\n", stdout=full,
                                      stderr=subprocess.PIPE, timeout=20, env=c_locale_env())
                self.assertEqual((done.returncode, without_join_line(done.stderr)), (status, b""))
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 4 if status == 0 else 0,
                                                                    quiet=0.2)],
                                 self.LINES if status == 0 else [])


if __name__ == "__main__":
    main()
