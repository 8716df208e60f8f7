"""orvane end to end: what a terminal of each set is never given as it is. Every control, format
character, line and paragraph separator and default-ignorable character shows as \\uXXXX (the
Hangul fillers among them, which hide text on a Korean screen); on an EUC-KR terminal a letter of
code page 949's extension, whose lead byte is a C1 control there, shows as \\uXXXX too."""
import unittest

from harness import MESSAGE_MAX, TerminalOrvane, main, send_from
from terminal_sets import escaped, on_each_terminal, on_terminal, terminal_env

# One or more of each class, by code point.
ESCAPED = {
    "C1 controls": [0x80, 0x85, 0x9b, 0x9f],
    "format characters": [0xad, 0x600, 0x61c, 0x200b, 0x200e, 0x202e, 0x2066, 0x2069, 0xfeff,
                          0xfff9, 0x110bd, 0x1d173, 0xe0001],
    "line and paragraph separators": [0x2028, 0x2029],
    "default-ignorable": [0x34f, 0x180b, 0x180e, 0x206a, 0x206f, 0xfe00, 0xfe0f, 0xe0020,
                          0xe007f, 0xe0100, 0xe01ef],
    "Hangul fillers": [0x115f, 0x1160, 0x3164, 0xffa0],
}


class EscapedOnEachTerminal(unittest.TestCase):
    def test_every_class(self):
        def run(orvane, charset):
            for kind, codes in ESCAPED.items():
                for code in codes:
                    with self.subTest(kind=kind, code=hex(code)):
                        text = f"한글 {chr(code)}보기"
                        port = send_from(text.encode())
                        self.assertEqual(orvane.read_lines(1)[0],
                                         f"[UDP/127.0.0.1:{port}] ".encode() +
                                         on_terminal("한글 ", charset) + escaped(chr(code)) +
                                         on_terminal("보기", charset) + b"\n")

        on_each_terminal(self, run)

    def test_the_fillers_in_cp949(self):
        # The Hangul filler and the soft hyphen are pairs of code page 949 too (A4 D4, A1 A9).
        def run(orvane, charset):
            text = "한글\u3164보기\u00ad끝"
            port = send_from(text.encode("cp949"))
            self.assertEqual(orvane.read_lines(1)[0],
                             f"[UDP/127.0.0.1:{port}] ".encode() + on_terminal("한글", charset) +
                             b"\\u3164" + on_terminal("보기", charset) + b"\\u00ad" +
                             on_terminal("끝", charset) + b"\n")

        on_each_terminal(self, run)

    def test_euc_kr_gets_no_c1_byte(self):
        # Every letter of the extension in turn, from a peer writing code page 949: 9B 48 would
        # be CSI H on an EUC-KR terminal.
        orvane = TerminalOrvane(terminal_env(self, "EUC-KR"))
        try:
            letters = [chr(c) for c in range(0xac00, 0xd7a4)]
            letters = [c for c in letters if c.encode("cp949")[0] < 0xa1 or
                       c.encode("cp949")[1] < 0xa1]
            self.assertEqual(len(letters), 8822)
            per_datagram = (MESSAGE_MAX - 2) // 2  # after a 가, two bytes each
            for start in range(0, len(letters), per_datagram):
                text = "가" + "".join(letters[start:start + per_datagram])
                port = send_from(text.encode("cp949"))
                line = orvane.read_lines(1)[0]
                self.assertEqual(line, f"[UDP/127.0.0.1:{port}] ".encode() +
                                 on_terminal(text, "EUC-KR") + b"\n")
                self.assertFalse(any(0x80 <= b <= 0xa0 for b in line), line)
        finally:
            self.assertEqual(orvane.stop(), b"")


if __name__ == "__main__":
    main()
