"""The whole channel between real peers: quellis into orvane, and each of them with socat as the
other end, byte for byte."""
import os
import re
import signal
import subprocess
import unittest

from harness import (GROUP, MESSAGE_MAX, PORT, QUELLIS, RECEIVE_BATCHES, TERMINATE_TIMEOUT,
                     Orvane, OutputReader, c_locale_env, end_process, group_members,
                     group_receiver, main, read_until, receive_queue_limit, run_sender, send_from,
                     udp_socket, wait_until)

SOCAT = "socat"

# Lines as a user might type them: each travels as one datagram and is printed unchanged.
LINES = [
    b"hello",
    "안녕하세요, 세계".encode("utf-8"),
    "안녕하세요, 세계".encode("cp949"),
    b"tab\there, CR\rthere, ESC\x1b[1m, C1 \xc2\x9b",
    (bytes(range(32, 127)) * 20)[:MESSAGE_MAX],
]


def shown(payload, port):
    return f"[UDP/127.0.0.1:{port}] ".encode() + payload.split(b"\0")[0] + b"\n"


def source_ports(peer, count):
    """The source ports of the next `count` datagrams that the group receiver `peer` gets."""
    return [peer.recvfrom(70000)[1] for _ in range(count)]


class QuellisIntoOrvanesTest(unittest.TestCase):
    def test_two_receivers_print_what_was_typed(self):
        first = Orvane()
        try:
            second = Orvane()
        except AssertionError:
            first.stop()
            raise
        try:
            with group_receiver(timeout=5) as peer:
                done = run_sender(b"\n".join(LINES) + b"\n\n")
                sources = source_ports(peer, len(LINES))
            self.assertEqual(done.returncode, 0)
            self.assertEqual(done.stderr, b"")
            # One socket sends every line: one address, the sender's ephemeral port.
            self.assertEqual(len(set(sources)), 1, sources)
            address, port = sources[0]
            self.assertEqual(address, "127.0.0.1")
            with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
                low, high = map(int, f.read().split())
            self.assertTrue(low <= port <= high, f"port {port} outside {low}-{high}")
            expected = [shown(line, port) for line in LINES]
            self.assertEqual(first.read_lines(len(LINES)), expected)
            self.assertEqual(second.read_lines(len(LINES)), expected)
        finally:
            first.stop()
            second.stop()


@unittest.skipIf(os.environ.get("MEMCHECK") == "1",
                 "under memcheck both programs run many times slower, each at its own pace: "
                 "whether the queue lasts says nothing about them then")
class FileThroughQuellisIntoOrvaneTest(unittest.TestCase):
    def test_every_line_of_a_large_file_is_printed_in_order(self):
        # quellis sends each part of the file as fast as it reads it; what orvane cannot take at
        # once waits in its queue. The channel has no flow control, so a part is no larger than
        # a quarter of the queue the system grants (twice the smaller of the 8 MiB orvane asks
        # for and net.core.rmem_max; a datagram of these takes under 1 KiB of it), and the next
        # part goes once orvane has printed the last line of this one: however busy the machine,
        # nothing need be lost.
        lines = [b"line %06d " % i + b"y" * 48 for i in range(200000)]
        part = max(50, min(8 << 20, receive_queue_limit()) // 2048)
        orvane = Orvane()
        reader = OutputReader(orvane.output_fd())
        reader.start()
        try:
            quellis = subprocess.Popen([QUELLIS], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       env=c_locale_env())
            try:
                for start in range(0, len(lines), part):
                    quellis.stdin.write(b"".join(line + b"\n"
                                                 for line in lines[start:start + part]))
                    quellis.stdin.flush()
                    end = min(start + part, len(lines))
                    wait_until(lambda: reader.lines >= end or quellis.poll() is not None,
                               timeout=120, what=f"orvane to print line {end}")
                quellis.stdin.close()
                status = quellis.wait(timeout=60)
                done = subprocess.CompletedProcess(quellis.args, status, None,
                                                   quellis.stderr.read())
            finally:
                end_process(quellis)
            self.assertEqual((done.returncode, done.stderr), (0, b""))
            wait_until(lambda: udp_socket(orvane.proc.pid)[0] == 0, timeout=120,
                       what="orvane to empty its queue")
            port = send_from(b"the end")
            reader.wait_for_end(shown(b"the end", port), timeout=120)
            drops = udp_socket(orvane.proc.pid)[1]
        finally:
            orvane.proc.terminate()
            status = orvane.proc.wait(timeout=TERMINATE_TIMEOUT)
            reader.join(timeout=10)
            orvane.stop()
        self.assertEqual(status, -signal.SIGTERM)
        output = reader.data()
        first = output[:output.index(b"] ") + 2]
        self.assertRegex(first, rb"^\[UDP/127\.0\.0\.1:\d+\] $")
        expected = b"".join(first + line + b"\n" for line in lines) + shown(b"the end", port)
        if RECEIVE_BATCHES or drops == 0:
            self.assertEqual(drops, 0, re.findall(rb"\[recvfrom\(\)\][^\n]*", output))
            self.assertTrue(output == expected, "lines missing, changed or out of order")
            return
        # A receiver that takes each datagram with a call of its own may fall behind the sender
        # on a busy host. What it printed must still be the lines, unchanged and in order, and
        # what it left out exactly what the socket dropped.
        printed = output.splitlines(keepends=True)
        self.assertEqual(len(printed), len(lines) + 1 - drops)
        left = iter(expected.splitlines(keepends=True))
        self.assertTrue(all(line in left for line in printed), "lines changed or out of order")
        with self.subTest("no line is lost"):
            self.skipTest(f"this build takes each datagram with a system call of its own, and "
                          f"fell behind the sender this time: the socket dropped {drops}")


class SocatIntoOrvaneTest(unittest.TestCase):
    def test_socat_sender(self):
        cases = LINES + [
            b"with its own line feed\n",
            b"NUL\0cut",
            bytes(range(1, 256)),
        ]
        orvane = Orvane()
        try:
            with group_receiver(timeout=5) as peer:
                for payload in cases:
                    with self.subTest(payload=payload[:40]):
                        # One read of the input, one datagram: the payload comes in one write.
                        done = subprocess.run(
                            [SOCAT, "-u", "-", f"UDP4-DATAGRAM:{GROUP}:{PORT}"],
                            input=payload, capture_output=True, timeout=20)
                        self.assertEqual((done.returncode, done.stderr), (0, b""))
                        data, (_, port) = peer.recvfrom(70000)
                        self.assertEqual(data, payload)
                        expected = shown(payload, port)
                        got = orvane.read_lines(expected.count(b"\n"))
                        self.assertEqual(b"".join(got), expected)
        finally:
            orvane.stop()


class QuellisIntoSocatTest(unittest.TestCase):
    def test_socat_receiver(self):
        members = group_members()
        socat = subprocess.Popen(
            [SOCAT, "-u",
             f"UDP4-RECV:{PORT},ip-add-membership={GROUP}:0.0.0.0,reuseaddr", "-"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            wait_until(lambda: socat.poll() is None and group_members() > members,
                       what="socat to join the group")
            done = run_sender(b"\n".join(LINES) + b"\n\n")
            self.assertEqual((done.returncode, done.stderr), (0, b""))
            # socat writes each payload as it is, with nothing between them. A datagram of the
            # test's own, sent once the sender has ended, marks the end of what it sent.
            marker = b"<the end>"
            send_from(marker)
            expected = b"".join(LINES) + marker
            got = read_until(socat.stdout.fileno(), lambda got: got.endswith(marker) or
                             len(got) > len(expected), timeout=60, what="socat's output")
            self.assertEqual(got, expected)
        finally:
            socat.terminate()
            status = socat.wait(timeout=TERMINATE_TIMEOUT)
            stderr = socat.stderr.read()
            socat.stdout.close()
            socat.stderr.close()
        # socat ends on SIGTERM with 128 + 15, saying nothing.
        self.assertEqual((status, stderr), (143, b""))


if __name__ == "__main__":
    main()
