"""quellis end to end: standard input on a pipe, the prompt before each wait, and lines written
slowly."""
import fcntl
import os
import select
import subprocess
import unittest

from harness import (FAIL_SYSCALL, FULL, IN_NETNS, MESSAGE_MAX, PROMPT_UTF8, QUELLIS,
                     SHORT_OF_FULL, c_locale_env, datagrams, end_process, group_peer, main,
                     process_state, read_exactly, receive_until_marker, sent_utf8,
                     wait_for_input_read, wait_until, without_join_line)


class PipeDriverTest(unittest.TestCase):
    """A program drives quellis through pipes: it writes a line only once the prompt is there."""

    def start(self, argv):
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=c_locale_env())
        self.addCleanup(end_process, proc)
        return proc

    def expect_silence(self, proc):
        """Once the sender has taken all the input and waits for more, it has written nothing."""
        wait_for_input_read(proc)
        ready = select.select([proc.stdout.fileno()], [], [], 0)[0]
        self.assertEqual(os.read(proc.stdout.fileno(), 4096) if ready else b"", b"")

    def write(self, proc, data):
        proc.stdin.write(data)
        proc.stdin.flush()

    def test_each_prompt_comes_before_the_wait(self):
        with group_peer() as peer:
            peer.settimeout(10)
            proc = self.start([QUELLIS])
            read_exactly(proc.stdout, PROMPT_UTF8)
            # line written, then what must be out before the next line is written, then datagrams
            steps = [
                (b"hello\n", sent_utf8(5) + PROMPT_UTF8, [b"hello"]),
                (b"a\rb", b"", []),  # no line end yet: nothing to say
                (b"\r", b"", []),     # a CR may still start a CR LF
                (b"\n", sent_utf8(3) + PROMPT_UTF8, [b"a\rb"]),
                (FULL + b"z\n", sent_utf8(MESSAGE_MAX) + PROMPT_UTF8 + sent_utf8(1) + PROMPT_UTF8,
                 [FULL, b"z"]),
                (SHORT_OF_FULL + b"\r\n", sent_utf8(MESSAGE_MAX - 1) + PROMPT_UTF8,
                 [SHORT_OF_FULL]),
                (b"x\ny\n", (sent_utf8(1) + PROMPT_UTF8) * 2, [b"x", b"y"]),
            ]
            for line, output, payloads in steps:
                with self.subTest(line=line[:20]):
                    self.write(proc, line)
                    if output:
                        read_exactly(proc.stdout, output)
                    else:
                        self.expect_silence(proc)
                    self.assertEqual([peer.recv(65536) for _ in payloads], payloads)
            # From a pipe an empty line is passed over, without a word; the pipe's end ends it.
            self.write(proc, b"\n\r\n")
            self.expect_silence(proc)
            proc.stdin.close()
            self.assertEqual(proc.wait(timeout=10), 0)
            self.assertEqual(proc.stdout.read(), b"")
            self.assertEqual(proc.stderr.read(), b"")

    def test_full_line_then_the_next(self):
        # The line feed after a full piece closes the line: the sender waits for the next one.
        with group_peer() as peer:
            peer.settimeout(10)
            proc = self.start([QUELLIS])
            read_exactly(proc.stdout, PROMPT_UTF8)
            self.write(proc, FULL + b"\n")
            read_exactly(proc.stdout, sent_utf8(MESSAGE_MAX) + PROMPT_UTF8)
            self.expect_silence(proc)
            self.write(proc, b"next\n")
            read_exactly(proc.stdout, sent_utf8(4) + PROMPT_UTF8)
            self.assertEqual([peer.recv(65536) for _ in range(2)], [FULL, b"next"])
            proc.stdin.close()
            self.assertEqual(proc.wait(timeout=10), 0)

    def test_failed_send_then_prompt(self):
        proc = self.start([IN_NETNS, "--no-route", QUELLIS])
        read_exactly(proc.stdout, PROMPT_UTF8)
        for line in (b"one\n", b"two\n"):
            self.write(proc, line)
            read_exactly(proc.stdout, b"[sendto()] Network is unreachable\n" + PROMPT_UTF8)
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=10), 1)
        self.assertEqual(proc.stdout.read(), b"")


class NonBlockingInputTest(unittest.TestCase):
    """Another program has made standard input non-blocking: a read that finds nothing yet waits
    for the input, as a blocking one does, rather than taking it for its end."""

    def test_lines_written_slowly(self):
        read_end, write_end = os.pipe()
        fcntl.fcntl(read_end, fcntl.F_SETFL, fcntl.fcntl(read_end, fcntl.F_GETFL) | os.O_NONBLOCK)
        try:
            proc = subprocess.Popen([QUELLIS], stdin=read_end, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=c_locale_env())
        finally:
            os.close(read_end)
        try:
            with group_peer() as peer:
                read_exactly(proc.stdout, PROMPT_UTF8)
                for line in (b"one", b"two", b"three"):
                    # Written only once the sender waits for it (or has ended, wrongly).
                    wait_until(lambda: process_state(proc.pid) in "SZ",
                               what="the sender to wait for input")
                    os.write(write_end, line + b"\n")
                    read_exactly(proc.stdout, sent_utf8(len(line)) + PROMPT_UTF8)
                os.close(write_end)
                write_end = None
                self.assertEqual(proc.wait(timeout=10), 0)
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 3)],
                                 [b"one", b"two", b"three"])
            self.assertEqual(proc.stderr.read(), b"")
        finally:
            if write_end is not None:
                os.close(write_end)
            end_process(proc)


class QuietTest(unittest.TestCase):
    """quellis -q in a script or a cron job: the lines go out byte for byte, standard output
    stays empty, and a failed send is still reported, with the same status as without -q."""

    LINES = [b"one", FULL, b"z", "한글 줄".encode("utf-8"), "한글".encode("cp949"),
             b" \tlast"]
    INPUT = b"one\n" + FULL + b"z\n\n" + LINES[3] + b"\r\n" + LINES[4] + b"\n" + LINES[5]

    def test_quiet_sender(self):
        cases = [
            ("-q", [QUELLIS, "-q"], 0, b"", self.LINES),
            ("--quiet", [QUELLIS, "--quiet"], 0, b"", self.LINES),
            ("no multicast route", [IN_NETNS, "--no-route", QUELLIS, "-q"], 1,
             b"[sendto()] Network is unreachable\n" * len(self.LINES), []),
            ("no buffer space", [FAIL_SYSCALL, "sendto", "105", QUELLIS, "--quiet"], 1,
             b"[sendto()] No buffer space available\n" * len(self.LINES), []),
        ]
        with group_peer() as peer:
            for name, argv, status, stdout, sent in cases:
                with self.subTest(name):
                    if None in argv:
                        self.skipTest("FAIL_SYSCALL is not set (run through ctest)")
                    done = subprocess.run(argv, input=self.INPUT, capture_output=True,
                                          timeout=20, env=c_locale_env())
                    if done.returncode == 77:
                        self.skipTest(done.stderr.decode())
                    self.assertEqual((done.returncode, done.stdout,
                                      without_join_line(done.stderr)), (status, stdout, b""))
                    self.assertEqual([data for data, _, _ in receive_until_marker(peer)], sent)


if __name__ == "__main__":
    main()
