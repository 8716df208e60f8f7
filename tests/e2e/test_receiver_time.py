"""orvane end to end: -t, --time starts each line with the local time it came,
"YYYY-MM-DD HH:MM:SS.mmm ", before the source, on a terminal, in a pipe and in a file alike."""
import datetime
import os
import re
import signal
import tempfile
import time
import unittest

from harness import (LISTENING_ON_LOOPBACK, ORVANE, Orvane, TerminalOrvane, main, send_from,
                     stop_process, stop_quietly, wait_until)
from terminal_sets import terminal_env

# A zone of the POSIX form, which needs no time zone data: nine hours east of UTC.
ZONE = "KST-9"
OFFSET = datetime.timezone(datetime.timedelta(hours=9))
STAMP = re.compile(rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[UDP/127\.0\.0\.1:(\d+)\] (.*)\n$")


def local_now():
    return datetime.datetime.now(OFFSET).replace(tzinfo=None)


class TimeOfEachLine(unittest.TestCase):
    def check_lines(self, lines, payloads, ports, before, after):
        """Each line is its payload's after a stamp in order and between the two moments (the
        stamp is cut to the millisecond)."""
        self.assertEqual(len(lines), len(payloads))
        last = None
        for line, payload, port in zip(lines, payloads, ports):
            match = STAMP.match(line)
            self.assertIsNotNone(match, line)
            stamp = datetime.datetime.strptime(match.group(1).decode(), "%Y-%m-%d %H:%M:%S.%f")
            self.assertEqual(int(match.group(2)), port)
            self.assertEqual(match.group(3), payload)
            self.assertGreaterEqual(stamp, before.replace(microsecond=before.microsecond // 1000 *
                                                          1000))
            self.assertLessEqual(stamp, after)
            if last is not None:
                self.assertGreaterEqual(stamp, last)
            last = stamp

    def test_on_a_terminal(self):
        for option in ("-t", "--time"):
            with self.subTest(option=option):
                orvane = TerminalOrvane(terminal_env(self, "UTF-8", TZ=ZONE),
                                        argv=(ORVANE, option))
                try:
                    payloads = [b"first", "두 번째".encode(), b"third"]
                    before = local_now()
                    ports = [send_from(p) for p in payloads]
                    lines = orvane.read_lines(len(payloads))
                    self.check_lines(lines, payloads, ports, before, local_now())
                    # A line feed of the text starts a line with the whole prefix, the time too.
                    port = send_from(b"one\ntwo")
                    one, two = orvane.read_lines(2)
                    self.assertEqual(two, one[:-len(b"one\n")] + b"two\n")
                    self.assertEqual(int(STAMP.match(one).group(2)), port)
                finally:
                    self.assertEqual(orvane.stop(), b"")

    def test_in_a_file(self):
        with tempfile.TemporaryFile() as output:
            orvane = Orvane(argv=(ORVANE, "-t"), env=terminal_env(self, "UTF-8", TZ=ZONE),
                            stdout=output)
            try:
                payloads = [b"a", b"b\x1b[2J", "다".encode("cp949")]
                before = local_now()
                ports = [send_from(p) for p in payloads]
                size = sum(len(f"2026-12-31 23:59:59.999 [UDP/127.0.0.1:{port}] \n") + len(p)
                           for p, port in zip(payloads, ports))
                wait_until(lambda: os.fstat(output.fileno()).st_size >= size,
                           what="the lines in the file")
                after = local_now()
            finally:
                stop_quietly(self, orvane)
            output.seek(0)
            # The bytes as they came, after the stamp.
            self.check_lines(output.read().splitlines(keepends=True), payloads, ports, before,
                             after)

    def test_in_a_pipe_with_escape(self):
        # The two options as the manual gives them for a log, and combined either way.
        for options in (("--time", "--escape"), ("-bt",), ("-tb",)):
            with self.subTest(options=options):
                orvane = Orvane(argv=(ORVANE,) + options,
                                env=terminal_env(self, "UTF-8", TZ=ZONE))
                try:
                    before = local_now()
                    port = send_from(b"b\x1b[2J")
                    lines = orvane.read_lines(1)
                    self.check_lines(lines, [b"b^[[2J"], [port], before, local_now())
                finally:
                    stop_quietly(self, orvane)

    def test_a_receiver_held_stamps_the_times_they_came(self):
        # Stopped (Ctrl-Z, a pager that stops reading) while datagrams come, each some time
        # after the last, it stamps each with the time it came, not with the time it read them.
        orvane = Orvane(argv=(ORVANE, "-t"), env=terminal_env(self, "UTF-8", TZ=ZONE))
        try:
            stop_process(orvane.proc.pid)
            payloads, ports, sent = [b"one", b"two", b"three"], [], []
            try:
                for payload in payloads:
                    before = local_now()
                    ports.append(send_from(payload))
                    sent.append((before, local_now()))
                    time.sleep(0.3)  # the time between arrivals that the stamps must show
            finally:
                os.kill(orvane.proc.pid, signal.SIGCONT)
            lines = orvane.read_lines(len(payloads))
            for line, (before, after), port, payload in zip(lines, sent, ports, payloads):
                self.check_lines([line], [payload], [port], before, after)
        finally:
            stop_quietly(self, orvane)

    def test_lines_about_interfaces_carry_the_stamp(self):
        # Standard error's line at start says where it listens after the time it said it, as
        # each datagram's line starts, so that a log of both outputs reads in order.
        before = local_now()
        orvane = Orvane(argv=(ORVANE, "-t"), env=terminal_env(self, "UTF-8", TZ=ZONE))
        try:
            after = local_now()
            match = re.match(rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (.*\n)$",
                             orvane.listening)
            self.assertIsNotNone(match, orvane.listening)
            self.assertEqual(match.group(2), LISTENING_ON_LOOPBACK)
            stamp = datetime.datetime.strptime(match.group(1).decode(), "%Y-%m-%d %H:%M:%S.%f")
            self.assertGreaterEqual(stamp, before.replace(microsecond=before.microsecond //
                                                          1000 * 1000))
            self.assertLessEqual(stamp, after)
        finally:
            stop_quietly(self, orvane)


if __name__ == "__main__":
    main()
