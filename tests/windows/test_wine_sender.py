"""quellis.exe under Wine, on real sockets, into Linux peers: its lines, pieces, failed sends and
end of input, and its help."""
import os
import subprocess
import sys
import unittest

import wine_prefix
from wine_prefix import ORVANE_EXE, QUELLIS_EXE

from harness import (KOREAN_CP949, KOREAN_CP949_PIECES, KOREAN_UTF8, KOREAN_UTF8_PIECES,
                     MESSAGE_MAX, PROMPT_CP949, TTL, end_process, group_receiver, read_until,
                     receive_all, sent_cp949)


wine = None
setUpModule, tearDownModule = wine_prefix.for_module(globals())


def crlf(data):
    """What a Windows text stream makes of data."""
    return data.replace(b"\n", b"\r\n")


def read_at_least(stream, count, timeout=60):
    """At least count bytes from a pipe: everything that has come, so that a stray byte shows."""
    return read_until(stream.fileno(), lambda got: len(got) >= count, timeout=timeout,
                      what=f"{count} bytes")


class WindowsSenderTest(unittest.TestCase):
    def test_into_linux_receiver(self):
        # CR LF from the input is a line end; a last line without one is sent whole.
        with group_receiver(ttl=True) as peer:
            done = wine.run(QUELLIS_EXE, b"hello\r\n\xb0\xa1 b \nlast")
            got = receive_all(peer)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.stdout, crlf(PROMPT_CP949 + sent_cp949(5) + PROMPT_CP949 +
                                           sent_cp949(5) + PROMPT_CP949 + sent_cp949(4) +
                                           PROMPT_CP949))
        self.assertEqual([(data, ttl) for data, _, ttl in got],
                         [(b"hello", TTL), (b"\xb0\xa1 b ", TTL), (b"last", TTL)])

    def test_prompt_shows_before_the_wait_on_a_pipe(self):
        # A pipe is not a console, so nothing is shown unless the program writes it out itself.
        proc = subprocess.Popen(wine.command(QUELLIS_EXE), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=wine.env,
                                     preexec_fn=wine_prefix.die_with_test)
        try:
            with group_receiver() as peer:
                shown = read_at_least(proc.stdout, len(crlf(PROMPT_CP949)))
                self.assertEqual(shown, crlf(PROMPT_CP949))
                proc.stdin.write(b"ping\r\n")
                proc.stdin.flush()
                shown = read_at_least(proc.stdout, len(crlf(sent_cp949(4) + PROMPT_CP949)))
                self.assertEqual(shown, crlf(sent_cp949(4) + PROMPT_CP949))
                self.assertEqual(peer.recv(1000), b"ping")
            proc.stdin.close()
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            end_process(proc, timeout=30)

    def test_empty_lines_from_a_pipe_or_a_file_are_passed_over(self):
        # Only a person at a console ends with an empty line; a pipe or a file ends at its end.
        data = b"\r\nfirst\r\n\r\n\nsecond\r\n\r\n"
        for source in ("pipe", "file"):
            with self.subTest(source=source), group_receiver() as peer:
                done = wine.run_from(source, QUELLIS_EXE, data)
                got = [payload for payload, _, _ in receive_all(peer)]
                self.assertEqual((done.returncode, got), (0, [b"first", b"second"]), done.stderr)
                self.assertEqual(done.stdout, crlf(PROMPT_CP949 + sent_cp949(5) + PROMPT_CP949 +
                                                   sent_cp949(6) + PROMPT_CP949))

    def test_utf16_file_is_sent_in_the_consoles_code_page(self):
        # A file that Notepad saved "as Unicode": UTF-16 with its byte-order mark, CR LF, an
        # empty line. Sent in the console's input code page, 949 here: what it lacks as one '?'
        # a character, never a look-alike (café as cafe), a pair of units beyond U+FFFF as one. A
        # character whose UTF-16 holds the byte 0x1A (U+AC1A) is no Ctrl+Z.
        lines = ["첫 줄 갚", "", "셋째 줄 똠 😀", "café naïve Ōsaka ½ — ‘x’", "😀😀𝄞 끝"]
        data = b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le")
        sent = [line.encode("cp949", errors="replace") for line in lines if line]
        for source in ("pipe", "file"):
            with self.subTest(source=source), group_receiver() as peer:
                done = wine.run_from(source, QUELLIS_EXE, data, env=wine.korean_env(self))
                got = [payload for payload, _, _ in receive_all(peer)]
                self.assertEqual((done.returncode, got), (0, sent), done.stderr)

    def test_long_line_goes_in_pieces(self):
        with group_receiver() as peer:
            done = wine.run(QUELLIS_EXE, b"x" * (2 * MESSAGE_MAX + 76) + b"\n\n")
            got = receive_all(peer)
        self.assertEqual([len(data) for data, _, _ in got], [MESSAGE_MAX, MESSAGE_MAX, 76])
        self.assertEqual(done.stdout, crlf(PROMPT_CP949 + sent_cp949(MESSAGE_MAX) + PROMPT_CP949 +
                                           sent_cp949(MESSAGE_MAX) + PROMPT_CP949 +
                                           sent_cp949(76) + PROMPT_CP949))

    def test_pieces_end_between_characters(self):
        # The bytes tell the character set, not the code page: at 949 (the Korean setting) and
        # at the prefix's own, UTF-8 and CP949 lines are cut alike, each between its characters.
        bom, full = b"\xef\xbb\xbf", b"a" * MESSAGE_MAX
        cases = [
            ("a UTF-8 line", KOREAN_UTF8 + b"\r\n", KOREAN_UTF8_PIECES),
            ("a CP949 line", KOREAN_CP949 + b"\r\n", KOREAN_CP949_PIECES),
            ("bytes of neither set", b"\xff" * (MESSAGE_MAX + 88) + b"\r\n",
             [b"\xff" * MESSAGE_MAX, b"\xff" * 88]),
            ("a byte-order mark at the start, and later", bom + b"hi\r\n" + bom + b"x\r\n",
             [b"hi", bom + b"x"]),
            ("NUL first in a later piece", full + b"\0abc\r\nnext\r\n", [full, b"next"]),
        ]
        for setting in ("code page 949", "the prefix's code page"):
            env = wine.korean_env(self) if setting == "code page 949" else wine.env
            for name, data, lines in cases:
                with self.subTest(setting=setting, case=name), group_receiver() as peer:
                    done = wine.run(QUELLIS_EXE, data, env=env)
                    got = [payload for payload, _, _ in receive_all(peer)]
                    self.assertEqual((done.returncode, got), (0, lines), done.stderr)
                    self.assertEqual(done.stdout, crlf(PROMPT_CP949 + b"".join(
                        sent_cp949(len(line)) + PROMPT_CP949 for line in lines)))

    def test_failed_send_is_printed_and_the_sender_goes_on(self):
        # Without a route to the group the send fails with WSAENETUNREACH (10051), for which
        # Wine has no text: the printed line names the code.
        subprocess.run(["ip", "route", "del", "224.0.0.0/4"], check=True)
        try:
            done = wine.run(QUELLIS_EXE, b"one\ntwo\n")
        finally:
            subprocess.run(["ip", "route", "add", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1"],
                           check=True)
        self.assertEqual(done.returncode, 1, done.stderr)  # sends failed
        line = b"[sendto()] Unknown error 10051\r\n"
        self.assertEqual(done.stdout, crlf(PROMPT_CP949) + line + crlf(PROMPT_CP949) + line +
                         crlf(PROMPT_CP949))

    def test_quiet_sender(self):
        # -q: nothing on standard output, the lines sent as they came; a failed send still
        # printed, and the status says so.
        cases = [
            ("sent", True, 0, b"", [b"one", b"\xb0\xa1 b"]),
            ("no route", False, 1, b"[sendto()] Unknown error 10051\r\n" * 2, []),
        ]
        for name, route, status, stdout, sent in cases:
            with self.subTest(name), group_receiver() as peer:
                if not route:
                    subprocess.run(["ip", "route", "del", "224.0.0.0/4"], check=True)
                try:
                    done = wine.run(QUELLIS_EXE, b"one\r\n\xb0\xa1 b\r\n", args=["-q"])
                finally:
                    if not route:
                        subprocess.run(["ip", "route", "add", "224.0.0.0/4", "dev", "lo", "src",
                                        "127.0.0.1"], check=True)
                got = [payload for payload, _, _ in receive_all(peer)]
                self.assertEqual((done.returncode, done.stdout, done.stderr, got),
                                 (status, stdout, b"", sent))

    def test_ctrl_z_ends_the_input_from_a_pipe_and_a_file(self):
        # Standard input is a text stream there: a Ctrl+Z byte (0x1A) is its end, whatever the
        # source. What stands before it on its line is the last line; nothing after it is read.
        cases = [
            ("at the start", b"\x1aabc\r\n", []),
            ("after a full line", b"one\r\n\x1atwo\r\n", [b"one"]),
            ("inside a line", b"ab\x1acd\r\nef\r\n", [b"ab"]),
            ("in the second piece of a long line",
             b"x" * (MESSAGE_MAX + 87) + b"\x1a" + b"y" * 100 + b"\r\n",
             [b"x" * MESSAGE_MAX, b"x" * 87]),
            ("after CR LF", b"last\r\n\x1a\r\n", [b"last"]),
        ]
        for source in ("pipe", "file"):
            for name, data, lines in cases:
                with self.subTest(source=source, case=name), group_receiver() as peer:
                    done = wine.run_from(source, QUELLIS_EXE, data)
                    got = [payload for payload, _, _ in receive_all(peer)]
                    # The output too: a failed send names its error there.
                    self.assertEqual((done.returncode, got), (0, lines),
                                     done.stdout + done.stderr)
                    self.assertEqual(done.stdout, crlf(PROMPT_CP949 + b"".join(
                        sent_cp949(len(line)) + PROMPT_CP949 for line in lines)))

    def test_failed_send_text_through_a_pipe_is_the_systems(self):
        # Through a pipe the system's text passes as it came: in the ANSI code page, 949 here.
        # Wine translates this code's text, so the bytes are Korean, not ASCII, nor UTF-8.
        text = wine.korean_send_failure_text(self)
        # "access denied", and the number that the guide's troubleshooting goes by.
        self.assertEqual(text, "접근이 거부되었습니다. (10013)".encode("cp949"))
        print(f"\nKorean sendto() text: {text!r} = {text.decode('cp949')}", file=sys.stderr)


class UsageTest(unittest.TestCase):
    def test_help_and_version_answer_at_once(self):
        # stdin is empty and the receiver would never end by itself: only an answer ends them.
        # The usage names Windows' end-of-input key, the status -1 as cmd shows it (not 255) and
        # the README.txt of the zip, not a manual page, which Windows has no reader for.
        usage_names = {
            QUELLIS_EXE: [b"[/? | -h | --help]", b"(Ctrl+Z, then Enter)", b"\n  0  ", b"\n  1  ",
                          b"\n  -1  ", b"README.txt, beside quellis.exe"],
            ORVANE_EXE: [b"[/? | -h | --help]", b"(Ctrl+C)", b"\n  -1  ",
                         b"README.txt, beside orvane.exe"],
        }
        usages = {}
        with group_receiver() as peer:
            for exe, argument, start in [(QUELLIS_EXE, "--help", b"Usage: quellis "),
                                         (QUELLIS_EXE, "-h", b"Usage: quellis "),
                                         (ORVANE_EXE, "--help", b"Usage: orvane "),
                                         (ORVANE_EXE, "-h", b"Usage: orvane "),
                                         (ORVANE_EXE, "--version", b"orvane 1.")]:
                with self.subTest(exe=os.path.basename(exe), argument=argument):
                    done = wine.run(exe, args=[argument])
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertTrue(done.stdout.startswith(start), done.stdout)
                    self.assertTrue(done.stdout.endswith(b"\r\n"), done.stdout)
                    self.assertNotIn(b"\r\r", done.stdout)
                    if b"Usage" in start:
                        for wanted in usage_names[exe]:
                            self.assertIn(wanted, done.stdout.replace(b"\r\n", b"\n"))
                        self.assertNotIn(b"(1)", done.stdout)
                        self.assertEqual(usages.setdefault(exe, done.stdout), done.stdout)
            self.assertEqual(receive_all(peer), [])


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
