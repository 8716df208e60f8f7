"""orvane end to end: the line it prints for each datagram, to one receiver and to two."""
import ipaddress
import select
import signal
import socket
import unittest

from harness import (GROUP, MESSAGE_MAX, Orvane, PORT, main, process_state, read_shown, send_from,
                     shown, stop_quietly, udp_socket, wait_until, waits_for_descriptor)


TOO_LONG = b"[recvfrom()] Message too long\n"


class LinesTest(unittest.TestCase):
    def setUp(self):
        self.orvane = Orvane()

    def tearDown(self):
        stop_quietly(self, self.orvane)

    def test_payloads(self):
        cases = [
            ("hi", b"hi"),
            ("one byte", b"x"),
            ("a full datagram whole", (bytes(range(32, 127)) * 20)[:MESSAGE_MAX]),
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
        self.assertEqual(len(cases[2][1]), MESSAGE_MAX)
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
        for size in [MESSAGE_MAX + 1, 4000, 65507]:
            with self.subTest(size=size):
                send_from(b"y" * size)
                port = send_from(b"next")
                self.assertEqual(self.orvane.read_lines(2), [TOO_LONG, shown(b"next", port)])

    def test_other_group_on_the_port_is_not_printed(self):
        # Another program on the host joins another group on the port; its traffic reaches
        # the host, and that program, yet not orvane.
        other = str(ipaddress.IPv4Address(GROUP) + 1)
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


if __name__ == "__main__":
    main()
