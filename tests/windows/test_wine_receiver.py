"""orvane.exe under Wine, on real sockets: from a Linux sender, into a file, and two of them with
quellis.exe."""
import os
import tempfile
import unittest

import wine_prefix
from wine_prefix import QUELLIS_EXE, WineOrvane

from harness import MESSAGE_MAX, send_from, wait_until


wine = None
setUpModule, tearDownModule = wine_prefix.for_module(globals())


class WindowsReceiverTest(unittest.TestCase):
    def setUp(self):
        self.orvane = WineOrvane(wine)

    def tearDown(self):
        self.orvane.stop()

    def test_from_linux_sender(self):
        # The payload's bytes as they came, its line feeds too; only the line end that orvane.exe
        # puts after each is a Windows one.
        cases = [b"hi", b"", b"\xb0\xa1\xb0\xa2", b"a\x00b", b"ends\n", b"a\nb", b"c\r\nd",
                 b"y" * MESSAGE_MAX]
        ports = [send_from(payload) for payload in cases]
        expected = b"".join(b"[UDP/127.0.0.1:%d] %s\r\n" % (port, payload.split(b"\0")[0])
                            for port, payload in zip(ports, cases))
        got = b"".join(self.orvane.read_lines(expected.count(b"\n")))
        self.assertEqual(got, expected)

    def test_a_file_gets_the_payload_bytes(self):
        payloads = [b"one\ntwo", b"\n", b"three\r\n", b"\xb0\xa1\n\xb0\xa2"]
        with tempfile.TemporaryFile() as output:
            second = WineOrvane(wine, stdout=output)
            try:
                expected = b"".join(b"[UDP/127.0.0.1:%d] %s\r\n" % (send_from(payload), payload)
                                    for payload in payloads)
                wait_until(lambda: os.fstat(output.fileno()).st_size >= len(expected), timeout=60,
                           what="orvane.exe to write every line to the file")
            finally:
                second.stop()
            output.seek(0)
            self.assertEqual(output.read(), expected)

    def test_oversized_datagram_is_a_failed_receive(self):
        send_from(b"z" * (MESSAGE_MAX + 1))
        port = send_from(b"after")
        got = self.orvane.read_lines(2)
        # Winsock fails the receive with WSAEMSGSIZE (10040), for which Wine has no text either:
        # the line names the code.
        self.assertEqual(got, [b"[recvfrom()] Unknown error 10040\r\n",
                               b"[UDP/127.0.0.1:%d] after\r\n" % port])

    def test_two_windows_receivers_and_a_windows_sender(self):
        second = WineOrvane(wine)
        try:
            done = wine.run(QUELLIS_EXE, b"both\n")
            self.assertEqual(done.returncode, 0, done.stderr)
            for receiver in (self.orvane, second):
                line = receiver.read_lines(1)[0]
                self.assertRegex(line, rb"\A\[UDP/\d+\.\d+\.\d+\.\d+:\d+\] both\r\n\Z")
        finally:
            second.stop()


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
