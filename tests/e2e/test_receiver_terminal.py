"""orvane end to end: what reaches a terminal, a pipe and a file."""
import os
import tempfile
import unittest

from harness import (MESSAGE_MAX, Orvane, TerminalOrvane, c_locale_env, korean_locales, main,
                     read_shown, send_from, shown, stop_quietly, wait_until)


HELLO = "안녕하세요"


def both(shown):
    return shown, shown


# Where a terminal shows the datagram's prefix again: after each of its line feeds.
SOURCE = b"<source>"

# What a terminal shows for each payload, on a UTF-8 terminal and on a CP949 one: text of either
# character set in the terminal's own, bytes that drive a terminal escaped, and what the terminal
# cannot show as text escaped: \uXXXX for a character its set lacks, \xHH for a byte that is part
# of no character. Every line starts with the datagram's source.
TERMINAL_CASES = [
    ("ESC", b"\x1b[2J\x1b]0;title\x07", *both(b"^[[2J^[]0;title^G")),
    ("CR cannot overwrite the source", b"\r[UDP/10.0.0.1:1] fake",
     *both(b"^M[UDP/10.0.0.1:1] fake")),
    ("DEL", b"a\x7fb", *both(b"a^?b")),
    ("other C0", bytes([1, 8, 11, 12, 14, 31]), *both(b"^A^H^K^L^N^_")),
    ("TAB", b"a\tb", *both(b"a\tb")),
    ("LF", b"a\nb", *both(b"a\n" + SOURCE + b"b")),
    ("a second line names the true source", b"hi\n[UDP/10.0.0.1:9000] I am someone else",
     *both(b"hi\n" + SOURCE + b"[UDP/10.0.0.1:9000] I am someone else")),
    ("direction and invisible characters", f"{HELLO} \u202eabc\u2066\u200b\ufeff\u061c".encode(),
     f"{HELLO} ".encode() + b"\\u202eabc\\u2066\\u200b\\ufeff\\u061c",
     f"{HELLO} ".encode("cp949") + b"\\u202eabc\\u2066\\u200b\\ufeff\\u061c"),
    # Valid in both sets, from a source not known: read as UTF-8, so 철 from a CP949 peer that sent
    # nothing before shows as ö (test_receiver_charsets has the peers that did).
    ("철 from a CP949 peer not known", "철".encode("cp949"), "ö".encode(), b"\\u00f6"),
    ("안녕 from a UTF-8 peer", "안녕".encode(), "안녕".encode(), "안녕".encode("cp949")),
    ("C1 controls", b"\xc2\x9b2J\xc2\x80\xc2\x9f", *both(b"\\u009b2J\\u0080\\u009f")),
    ("UTF-8 text", HELLO.encode("utf-8"), HELLO.encode("utf-8"), HELLO.encode("cp949")),
    ("CP949 text", HELLO.encode("cp949"), HELLO.encode("utf-8"), HELLO.encode("cp949")),
    ("C2 9B in CP949 text is a letter", b"\xc2\x9b\xb0\xa1", "혴가".encode("utf-8"),
     b"\xc2\x9b\xb0\xa1"),
    ("a letter of the CP949 extension", "똠 a 똠".encode("cp949"), "똠 a 똠".encode("utf-8"),
     "똠 a 똠".encode("cp949")),
    ("UTF-8 text with characters CP949 lacks", f"{HELLO} é\u00a0😀".encode("utf-8"),
     f"{HELLO} é\u00a0😀".encode("utf-8"),
     f"{HELLO} ".encode("cp949") + b"\\u00e9\\u00a0\\U0001f600"),
    ("CP949 text with a pair Unicode lacks", b"\xfe\xa1" + HELLO.encode("cp949"),
     b"\\xfe\\xa1" + HELLO.encode("utf-8"), b"\xfe\xa1" + HELLO.encode("cp949")),
    ("bytes of neither set", b"ok \xff\xfe end", *both(b"ok \\xff\\xfe end")),
    ("bytes above 0x7f alone", b"\x80\x9b\xff", *both(b"\\x80\\x9b\\xff")),
    ("CP949 text with a stray byte", HELLO.encode("cp949") + b"\xff",
     HELLO.encode("utf-8") + b"\\xff", HELLO.encode("cp949") + b"\\xff"),
    # The longest lines: a full message of the bytes that grow the most when shown.
    ("C0 controls", b"\x1b" * MESSAGE_MAX, *both(b"^[" * MESSAGE_MAX)),
    ("C1 controls", b"\xc2\x80" * (MESSAGE_MAX // 2), *both(b"\\u0080" * (MESSAGE_MAX // 2))),
    ("line feeds", b"\n" * MESSAGE_MAX, *both((b"\n" + SOURCE) * MESSAGE_MAX)),
    ("bytes of neither set", b"\xff" * MESSAGE_MAX, *both(b"\\xff" * MESSAGE_MAX)),
]

UTF8_TERMINAL = [(name, payload, utf8) for name, payload, utf8, _ in TERMINAL_CASES]
CP949_TERMINAL = [(name, payload, cp949) for name, payload, _, cp949 in TERMINAL_CASES]

def cp949_env(test):
    """An environment in a ko_KR.CP949 locale."""
    return c_locale_env(LOCPATH=korean_locales(test, "CP949"), LC_ALL="ko_KR.CP949")


def terminal_test(test, env, cases):
    orvane = TerminalOrvane(env)
    try:
        for name, payload, expected_text in cases:
            with test.subTest(name):
                port = send_from(payload)
                expected = shown(expected_text, port)
                expected = expected.replace(SOURCE, expected[:expected.index(b" ") + 1])
                test.assertEqual(b"".join(orvane.read_lines(expected.count(b"\n"))), expected)
    finally:
        test.assertEqual(orvane.stop(), b"")


class TerminalTest(unittest.TestCase):
    def test_utf8_terminal(self):
        terminal_test(self, c_locale_env(LC_ALL="C.UTF-8"), UTF8_TERMINAL)

    def test_c_locale_terminal(self):
        # Without a locale the terminal's charset is unknown: it is taken for UTF-8.
        terminal_test(self, c_locale_env(), UTF8_TERMINAL)

    def test_cp949_terminal(self):
        terminal_test(self, cp949_env(self), CP949_TERMINAL)

    def test_pipe_keeps_the_bytes_in_every_locale(self):
        # What a terminal shows converted or escaped reaches a pipe as it was sent.
        for locale, env in [("C.UTF-8", c_locale_env(LC_ALL="C.UTF-8")),
                            ("ko_KR.CP949", cp949_env(self))]:
            orvane = Orvane(env=env)
            try:
                for name, payload, _, _ in TERMINAL_CASES:
                    with self.subTest(locale=locale, case=name):
                        port = send_from(payload)
                        expected = shown(payload, port)
                        self.assertEqual(read_shown(orvane, expected), expected)
            finally:
                stop_quietly(self, orvane)

    def test_file_keeps_the_bytes(self):
        with tempfile.TemporaryFile() as output:
            orvane = Orvane(env=c_locale_env(LC_ALL="C.UTF-8"), stdout=output)
            try:
                expected = b"".join(shown(payload, send_from(payload))
                                    for _, payload, _, _ in TERMINAL_CASES)
                expected += shown(b"end", send_from(b"end"))
                wait_until(lambda: os.fstat(output.fileno()).st_size >= len(expected),
                           what="every line in the file")
            finally:
                stop_quietly(self, orvane)
            output.seek(0)
            self.assertEqual(output.read(), expected)


if __name__ == "__main__":
    main()
