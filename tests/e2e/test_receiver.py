"""orvane end to end: the line it prints for each datagram, and its failures."""
import unittest

from harness import Orvane, main, send_from


class ReceiverTest(unittest.TestCase):
    def test_prints_source_and_text(self):
        orvane = Orvane()
        try:
            port = send_from(b"hi", port=40000)
            self.assertEqual(orvane.read_lines(1), [f"[UDP/127.0.0.1:{port}] hi\n".encode()])
        finally:
            orvane.stop()


if __name__ == "__main__":
    main()
