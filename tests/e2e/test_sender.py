"""quellis end to end: what it prints, what it sends, and how it ends."""
import unittest

from harness import (PROMPT_UTF8, group_receiver, main, receive_all, run_sender, sent_utf8)


class SenderTest(unittest.TestCase):
    def test_scripted_session(self):
        with group_receiver(ttl=True) as peer:
            done = run_sender(b"hello\nab\n\n")
            got = receive_all(peer)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.stdout,
                         PROMPT_UTF8 + sent_utf8(5) + PROMPT_UTF8 + sent_utf8(2) + PROMPT_UTF8)
        self.assertEqual([(data, ttl) for data, _, ttl in got], [(b"hello", 2), (b"ab", 2)])


if __name__ == "__main__":
    main()
