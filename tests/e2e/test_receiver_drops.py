"""orvane end to end: the datagrams its queue could not hold, counted and told."""
import os
import signal
import socket
import unittest

from harness import (GROUP, NO_DROP_COUNT, Orvane, OutputReader, PORT, RECEIVE_DROP_COUNT,
                     TERMINATE_TIMEOUT, main, shown, skip_below_queue_limit, stop_process,
                     udp_socket, wait_until)


def lost_line(count):
    return b"[recvfrom()] %d datagram%s dropped by the system\n" % (count, b"" if count == 1
                                                                       else b"s")


class StoppedReceiverTest(unittest.TestCase):
    """orvane held still (SIGSTOP) while datagrams arrive, as a busy machine or a stalled terminal
    holds it, then let go: its queue keeps what it can, and it tells what the queue could not."""

    def setUp(self):
        self.orvane = Orvane()
        self.reader = OutputReader(self.orvane.output_fd())
        self.reader.start()
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sender.bind(("127.0.0.1", 0))
        self.line = lambda payload: shown(payload, self.sender.getsockname()[1])

    def tearDown(self):
        self.sender.close()
        os.kill(self.orvane.proc.pid, signal.SIGCONT)
        self.orvane.proc.terminate()
        self.assertEqual(self.orvane.proc.wait(timeout=TERMINATE_TIMEOUT), -signal.SIGTERM)
        self.reader.join(timeout=10)
        self.assertEqual(self.orvane.proc.stderr.read(), b"")
        self.orvane.stop()

    def send_while_stopped(self, count):
        """Sends `count` datagrams of 60 bytes while orvane is stopped; returns their payloads."""
        payloads = [b"held %08d " % i + b"x" * 45 for i in range(count)]
        stop_process(self.orvane.proc.pid)
        for payload in payloads:
            self.sender.sendto(payload, (GROUP, PORT))
        os.kill(self.orvane.proc.pid, signal.SIGCONT)
        return payloads

    def send_last(self, payload):
        """Once orvane has emptied its queue, one more datagram; waits for its line."""
        wait_until(lambda: udp_socket(self.orvane.proc.pid)[0] == 0, timeout=60,
                   what="orvane to empty its queue")
        self.sender.sendto(payload, (GROUP, PORT))
        self.reader.wait_for_end(self.line(payload))

    def test_a_queue_deep_enough_keeps_every_datagram(self):
        skip_below_queue_limit(self, 4 << 20, "5,000 queued datagrams need")
        payloads = self.send_while_stopped(5000)
        self.send_last(b"after")
        self.assertEqual(self.reader.data(),
                         b"".join(self.line(p) for p in payloads + [b"after"]))
        self.assertEqual(udp_socket(self.orvane.proc.pid)[1], 0)

    def overflow(self):
        """Far more than any queue the system grants while orvane is stopped, then one more once
        it has taken what the queue held: the first datagrams fill the queue, the rest are
        dropped. Returns the lines of those kept, the socket's count of drops and the last line."""
        sent = 30000
        payloads = self.send_while_stopped(sent)
        self.send_last(b"after")
        drops = udp_socket(self.orvane.proc.pid)[1]
        self.assertGreater(drops, 0, "the queue held all of them: send more")
        kept = sent - drops
        return b"".join(self.line(p) for p in payloads[:kept]), drops, self.line(b"after")

    def test_what_the_queue_cannot_hold_is_counted(self):
        # One line tells how many were dropped, before the next line.
        if not RECEIVE_DROP_COUNT:
            self.skipTest(NO_DROP_COUNT)
        kept, drops, last = self.overflow()
        self.assertEqual(self.reader.data(), kept + lost_line(drops) + last)

    def test_a_loss_with_nothing_after_it_is_told_once_the_queue_is_empty(self):
        # The last datagrams to come are the ones dropped: no later datagram carries the count,
        # so orvane must read it from its socket once it finds the queue empty.
        if not RECEIVE_DROP_COUNT:
            self.skipTest(NO_DROP_COUNT)
        sent = 30000
        payloads = self.send_while_stopped(sent)
        wait_until(lambda: udp_socket(self.orvane.proc.pid)[0] == 0, timeout=60,
                   what="orvane to empty its queue")
        drops = udp_socket(self.orvane.proc.pid)[1]
        self.assertGreater(drops, 0, "the queue held all of them: send more")
        kept = sent - drops
        self.reader.wait_for_end(lost_line(drops), timeout=60)
        self.assertEqual(self.reader.data(),
                         b"".join(self.line(p) for p in payloads[:kept]) + lost_line(drops))

    def test_without_a_drop_count_the_gap_goes_untold(self):
        # Where the system counts no drops, the lines go on after the gap, and nothing else shows.
        if RECEIVE_DROP_COUNT:
            self.skipTest("this build tells its losses: the test before checks them")
        kept, _, last = self.overflow()
        self.assertEqual(self.reader.data(), kept + last)


if __name__ == "__main__":
    main()
