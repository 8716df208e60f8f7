"""orvane.exe under Wine, into a pipe: -t, --time starts each line with the local time it came (the
time it was read: Wine does not stamp datagrams), the line on standard error that says where it
listens too, and with --escape a text valid in both character sets is read in the set its source was last seen
writing in (UTF-8 from a source not known), shown in the console's code page 949."""
import datetime
import re
import socket
import unittest

import wine_prefix
from wine_prefix import WineOrvane

from harness import GROUP, PORT, send_from

wine = None
STAMP = re.compile(rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[UDP/127\.0\.0\.1:(\d+)\] (.*)\r\n$")


setUpModule, tearDownModule = wine_prefix.for_module(globals())


class Peer:
    """A sender's socket, one port for all it sends."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    def send(self, payload):
        self.sock.sendto(payload, (GROUP, PORT))
        return self.port


class ReceiverLines(unittest.TestCase):
    def test_time_of_each_line(self):
        for arguments in (["-t"], ["--time", "--escape"], ["-bt"]):
            with self.subTest(arguments=arguments):
                started = datetime.datetime.now().replace(microsecond=0)
                orvane = WineOrvane(wine, arguments)
                try:
                    before = datetime.datetime.now().replace(microsecond=0)
                    said = re.match(rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) orvane: ",
                                    orvane.listening)
                    self.assertIsNotNone(said, orvane.listening)
                    stamp = datetime.datetime.strptime(said.group(1).decode(),
                                                       "%Y-%m-%d %H:%M:%S.%f")
                    self.assertTrue(started <= stamp <= datetime.datetime.now(), (started, stamp))
                    ports = [send_from(b"one"), send_from(b"two")]
                    lines = orvane.read_lines(2, timeout=30)
                    after = datetime.datetime.now()
                    for line, port, text in zip(lines, ports, (b"one", b"two")):
                        match = STAMP.match(line)
                        self.assertIsNotNone(match, line)
                        self.assertEqual((int(match.group(2)), match.group(3)), (port, text))
                        stamp = datetime.datetime.strptime(match.group(1).decode(),
                                                           "%Y-%m-%d %H:%M:%S.%f")
                        self.assertTrue(before <= stamp <= after, (before, stamp, after))
                finally:
                    orvane.stop()

    def test_each_source_read_in_its_set(self):
        orvane = WineOrvane(wine, ["--escape"])
        try:
            cp949, utf8 = Peer(), Peer()
            word = "철".encode("cp949")  # C3 B6: ö in UTF-8, which code page 949 lacks
            steps = [
                (cp949, word, b"\\u00f6"),
                (cp949, "안녕".encode("cp949"), "안녕".encode("cp949")),
                (cp949, word, word),
                (utf8, word, b"\\u00f6"),
                (cp949, "안녕".encode(), "안녕".encode("cp949")),
                (cp949, word, b"\\u00f6"),
            ]
            for i, (peer, payload, shown) in enumerate(steps):
                with self.subTest(step=i):
                    port = peer.send(payload)
                    self.assertEqual(orvane.read_lines(1, timeout=30),
                                     [b"[UDP/127.0.0.1:%d] %s\r\n" % (port, shown)])
        finally:
            orvane.stop()


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
