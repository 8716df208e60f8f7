"""quellis end to end: the datagrams it sends for the lines it reads, its scripted session, and
its help."""
import os
import subprocess
import unittest

from harness import (BACKSPACE, DELETE, E_ACUTE, FAIL_SYSCALL, FULL, GA, GROUP, HOME,
                     KOREAN_CP949, KOREAN_CP949_PIECES, KOREAN_UTF8, KOREAN_UTF8_PIECES, LEFT,
                     MESSAGE_MAX, ORVANE, PROMPT_UTF8, QUELLIS, SHORT_OF_FULL, SMILE, TTL,
                     TWO_FULL, UP, UTF16_FILE, UTF16_LINES_UTF8, c_locale_env, datagrams,
                     group_members, group_peer, group_receiver, main, receive_until_marker,
                     run_sender, sent_utf8, session)


# Every byte value but the line ends and NUL, so that a wrong cut or a changed byte shows.
EVERY_BYTE = bytes(b for b in range(1, 256) if b not in (10, 13))
M = MESSAGE_MAX
LONG = (EVERY_BYTE * 20)[:3 * M - M // 2]  # two full pieces and half of one
BOM = b"\xef\xbb\xbf"
# M bytes that end in a lead byte: one byte of a character more would split it.
LEAD_LAST = SHORT_OF_FULL + b"\xea"



class SessionTest(unittest.TestCase):
    def test_scripted_session(self):
        with group_receiver(ttl=True) as peer:
            done = run_sender(b"hello\nab\n\n")
            got = receive_until_marker(peer)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.stdout,
                         PROMPT_UTF8 + sent_utf8(5) + PROMPT_UTF8 + sent_utf8(2) + PROMPT_UTF8)
        self.assertEqual([(data, ttl) for data, _, ttl in got], [(b"hello", TTL), (b"ab", TTL)])

    def test_help_and_version_answer_before_any_socket(self):
        # With every socket() call failing, a program that made a socket would end with 255: an
        # answer with status 0 shows that none was made, so nothing was sent and no group joined.
        if FAIL_SYSCALL is None:
            self.skipTest("FAIL_SYSCALL is not set (run through ctest)")
        cases = [
            (QUELLIS, ["--help"], b"Usage: quellis "),
            (QUELLIS, ["-h"], b"Usage: quellis "),
            (QUELLIS, ["--version", "x"], b"quellis 1."),
            (QUELLIS, ["--version", "--help"], b"quellis 1."),
            (QUELLIS, ["-h", "-x", "--version"], b"Usage: quellis "),
            (ORVANE, ["--help"], b"Usage: orvane "),
            (ORVANE, ["-b", "-h"], b"Usage: orvane "),
            (ORVANE, ["--escape", "--version", "-x"], b"orvane 1."),
        ]
        # What each usage names: the exit statuses, the key that ends the program, and where the
        # rest is described (the manual page).
        usage_names = {
            QUELLIS: [b"[-h | --help]", b"(Ctrl-D)", b"\n  0  ", b"\n  1  ", b"\n  2  ",
                      b"\n  255  ", b"quellis(1)"],
            ORVANE: [b"[-h | --help]", b"[-b | --escape]", b"(Ctrl-C)", b"\n  2  ", b"\n  255  ",
                     b"orvane(1)"],
        }
        usages = {}
        members = group_members()
        with group_peer() as peer:
            for program, arguments, start in cases:
                with self.subTest(program=os.path.basename(program), arguments=arguments):
                    # Standard input stays open and silent: the answer must not wait for it.
                    read_end, write_end = os.pipe()
                    try:
                        done = subprocess.run([FAIL_SYSCALL, "socket", "24", program] + arguments,
                                              stdin=read_end, capture_output=True, timeout=20,
                                              env=c_locale_env())
                    finally:
                        os.close(read_end)
                        os.close(write_end)
                    if done.returncode == 77:
                        self.skipTest(done.stderr.decode())
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertTrue(done.stdout.startswith(start), done.stdout)
                    self.assertTrue(done.stdout.endswith(b"\n"))
                    if b"Usage" in start:
                        for wanted in usage_names[program]:
                            self.assertIn(wanted, done.stdout)
                        # -h and --help give one text
                        self.assertEqual(usages.setdefault(program, done.stdout), done.stdout)
                    else:
                        self.assertEqual(done.stdout.count(b"\n"), 1)
            self.assertEqual(receive_until_marker(peer), [])
        self.assertEqual(group_members(), members)


class DatagramTest(unittest.TestCase):
    """Each line's datagram, the confirmations, and where the sender ends."""

    # name, standard input, payloads of the datagrams sent (the run ends after the last one)
    CASES = [
        ("five-letter word", b"hello\n", [b"hello"]),
        ("one letter", b"a\n", [b"a"]),
        # From a file or a pipe an empty line is passed over: their end ends the run.
        ("an empty line is passed over", b"hello\nab\n\n\nafter\n", [b"hello", b"ab", b"after"]),
        ("a byte short of full", SHORT_OF_FULL + b"\nafter\n", [SHORT_OF_FULL, b"after"]),
        ("full, then the next line", FULL + b"\nafter\n", [FULL, b"after"]),
        ("full, then an empty line", FULL + b"\n\nafter\n", [FULL, b"after"]),
        ("a byte over goes as full and 1", FULL + b"z\nafter\n", [FULL, b"z", b"after"]),
        ("two full, then the next line", TWO_FULL + b"\nafter\n",
         [TWO_FULL[:M], TWO_FULL[M:], b"after"]),
        ("two and a half full of every value in three pieces", LONG + b"\nafter\n",
         [LONG[:M], LONG[M:2 * M], LONG[2 * M:], b"after"]),
        ("empty line at once", b"\nafter\n", [b"after"]),
        ("end of input at once", b"", []),
        ("no final line feed", b"one\ntwo", [b"one", b"two"]),
        ("NUL inside a line: sent up to it", b"ab\0cd\nnext\n", [b"ab", b"next"]),
        ("NUL first: an empty line", b"\0ab\nnext\n", [b"next"]),
        # A later piece whose text is empty is no empty line: nothing of it goes, and no prompt.
        ("NUL first in a later piece: passed over", FULL + b"\0abc\nnext\n", [FULL, b"next"]),
        ("NUL first in a third piece", TWO_FULL + b"\0x\nnext\n",
         [TWO_FULL[:M], TWO_FULL[M:], b"next"]),
        ("NUL first on the line after a full piece", FULL + b"\n\0abc\nnext\n", [FULL, b"next"]),
        # A piece ends before the character that its last byte would split.
        ("a 2-byte character across the last byte", b"a" * (M - 1) + E_ACUTE + b"\nafter\n",
         [b"a" * (M - 1), E_ACUTE, b"after"]),
        ("a 3-byte character across the last byte", b"a" * (M - 2) + GA + b"\nafter\n",
         [b"a" * (M - 2), GA, b"after"]),
        ("a 4-byte character across the last byte", b"a" * (M - 3) + SMILE + b"\nafter\n",
         [b"a" * (M - 3), SMILE, b"after"]),
        ("a character ending at the last byte: its line end closes the piece",
         b"a" * (M - 3) + GA + b"\nafter\n", [b"a" * (M - 3) + GA, b"after"]),
        ("a piece cut short is not full: the empty line after it is one",
         b"a" * (M - 2) + GA + b"\n\nafter\n", [b"a" * (M - 2), GA, b"after"]),
        # A line that fits one datagram is one datagram, whatever its last bytes.
        ("full, ending in a lead byte, then the line end", LEAD_LAST + b"\nafter\n",
         [LEAD_LAST, b"after"]),
        ("full, ending in a lead byte, then CR LF", LEAD_LAST + b"\r\n", [LEAD_LAST]),
        ("full, ending in a lead byte, then the end of input", LEAD_LAST, [LEAD_LAST]),
        ("Korean letters in UTF-8 over a full piece", KOREAN_UTF8 + b"\nafter\n",
         KOREAN_UTF8_PIECES + [b"after"]),
        ("CP949 with a lead byte as the last byte", KOREAN_CP949 + b"\r\nafter\n",
         KOREAN_CP949_PIECES + [b"after"]),
        ("bytes of neither set are cut at a full piece", b"\xff" * (M + 88) + b"\nafter\n",
         [b"\xff" * M, b"\xff" * 88, b"after"]),
        ("a byte-order mark at the start is not sent, a later one is",
         BOM + b"hi\n" + BOM + b"x\n", [b"hi", BOM + b"x"]),
        ("a byte-order mark, then an empty line", BOM + b"\r\nafter\n", [b"after"]),
        ("CR LF ends a line; CR LF alone is an empty line", b"one\r\ntwo\r\n\r\nafter\n",
         [b"one", b"two", b"after"]),
        # Text saved as UTF-16 with its byte-order mark, as a Windows editor saves "Unicode":
        # sent in the locale's character set (UTF-8 here), cut as that text.
        ("a UTF-16 file with CR LF and an empty line", UTF16_FILE, UTF16_LINES_UTF8),
        ("big-endian UTF-16", b"\xfe\xff" + "안녕\n".encode("utf-16-be"), ["안녕".encode()]),
        ("UTF-16: pieces end between the characters it converts to",
         b"\xff\xfe" + (KOREAN_UTF8.decode() + "\n").encode("utf-16-le"), KOREAN_UTF8_PIECES),
        ("UTF-16: a lone surrogate is sent as the replacement character",
         b"\xff\xfe\x00\xd8" + "x\n".encode("utf-16-le"), ["\ufffdx".encode()]),
        ("a byte short of full and CR LF: one datagram, then on", SHORT_OF_FULL + b"\r\nafter\r\n",
         [SHORT_OF_FULL, b"after"]),
        ("full and CR LF, then the next line", FULL + b"\r\nafter\n", [FULL, b"after"]),
        ("two full and CR LF, then the next line", TWO_FULL + b"\r\nafter\r\n",
         [TWO_FULL[:M], TWO_FULL[M:], b"after"]),
        ("lone CR is kept", b"a\rb\n\rc\n", [b"a\rb", b"\rc"]),
        ("CR CR LF keeps the first CR", b"a\r\r\n", [b"a\r"]),
        ("CR at the end of input", b"abc\n\r", [b"abc", b"\r"]),
        ("spaces or a tab only", b"   \n\t\n", [b"   ", b"\t"]),
        ("typed bytes pass unchanged", "안녕 ü\n".encode() + b"\xff\xfe\x80\n",
         ["안녕 ü".encode(), b"\xff\xfe\x80"]),
        ("editing keys are bytes like any other",
         "안녕".encode() + LEFT + b"X\n" + HOME + b"a" + BACKSPACE + DELETE + b"\n" + UP + b"\n",
         ["안녕".encode() + LEFT + b"X", HOME + b"a" + BACKSPACE + DELETE, UP]),
    ]

    def test_lines_to_datagrams(self):
        with group_peer() as peer:
            for name, stdin, payloads in self.CASES:
                with self.subTest(name):
                    done = run_sender(stdin)
                    got = datagrams(peer, len(payloads))
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual(done.stdout, session(len(p) for p in payloads))
                    self.assertEqual([data for data, _, _, _ in got], payloads)
                    # Every datagram goes to the group with the channel's TTL, from one socket of this host.
                    self.assertEqual({(ttl, to) for _, _, ttl, to in got},
                                     {(TTL, GROUP)} if got else set())
                    self.assertLessEqual(len({source for _, source, _, _ in got}), 1)
                    self.assertTrue(all(source[0] == "127.0.0.1" for _, source, _, _ in got))

    def test_input_that_cannot_be_read_ends_the_run(self):
        # A read error (stdin is a directory) and a closed stdin end the run as the end of input
        # does. A closed stdin must not let the socket take its place as file descriptor 0.
        cases = [
            ("a directory", ["sh", "-c", 'exec "$0" < /', QUELLIS]),
            ("closed", ["sh", "-c", 'exec "$0" <&-', QUELLIS]),
        ]
        for name, argv in cases:
            with self.subTest(name):
                done = subprocess.run(argv, capture_output=True, timeout=20, env=c_locale_env())
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, PROMPT_UTF8, b""))


if __name__ == "__main__":
    main()
