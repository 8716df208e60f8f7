"""orvane end to end: a text valid in both character sets is read in the set its source is known
to write in, learned from the last text of that source that only one set reads; from a source
not known, as UTF-8. Tried on the word lists of Debian's packages wngerman, wfrench, wspanish and
hunspell-ko, on a terminal of each set."""
import os
import socket
import unicodedata
import unittest

from harness import GROUP, PORT, main
from terminal_sets import on_each_terminal, on_terminal

EUROPEAN = {"German": "/usr/share/dict/ngerman", "French": "/usr/share/dict/french",
            "Spanish": "/usr/share/dict/spanish"}
KOREAN = "/usr/share/hunspell/ko.dic"
# Datagrams in flight at once: far fewer than orvane's receive queue holds.
WINDOW = 400


def word_lists(test):
    """Skips where a word list is missing; under CI (CI=true) that is a failure."""
    missing = [p for p in list(EUROPEAN.values()) + [KOREAN] if not os.path.exists(p)]
    if missing and os.environ.get("CI") == "true":
        test.fail(f"missing {', '.join(missing)} (scripts/install-deps installs them)")
    if missing:
        test.skipTest(f"missing {', '.join(missing)} (scripts/install-deps installs them)")


def accented_words(path):
    """The words of a list with a letter past ASCII."""
    with open(path, encoding="utf-8") as f:
        return sorted({w.strip() for w in f if any(ord(c) > 0x7f for c in w.strip())})


def korean_words():
    """The words of the Korean list, composed (the list keeps its syllables as letters apart)."""
    with open(KOREAN, encoding="utf-8") as f:
        next(f)  # the count
        words = {unicodedata.normalize("NFC", line.split("/")[0].strip()) for line in f}
    return sorted(w for w in words if any(0xac00 <= ord(c) <= 0xd7a3 for c in w))


class Source:
    """A peer that sends from one port, as one run of a sender does."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.prefix = f"[UDP/127.0.0.1:{self.sock.getsockname()[1]}] ".encode()

    def close(self):
        self.sock.close()


def expect_lines(test, orvane, source, payloads, shown, what):
    """Sends each payload from the source, a window at a time, and checks the lines orvane shows
    for them, in order."""
    for start in range(0, len(payloads), WINDOW):
        window = payloads[start:start + WINDOW]
        for payload in window:
            source.sock.sendto(payload, (GROUP, PORT))
        got = orvane.read_lines(len(window), timeout=60)
        for i, line in enumerate(got):
            wanted = source.prefix + shown[start + i] + b"\n"
            if line != wanted:
                test.fail(f"{what}: word {start + i}: {line!r} != {wanted!r}")


class SetOfEachSource(unittest.TestCase):
    def test_every_accented_european_word_reads_as_utf8(self):
        # Every one of them is valid code page 949 too (café is caf챕 there).
        word_lists(self)
        lists = {name: accented_words(path) for name, path in EUROPEAN.items()}

        def run(orvane, charset):
            for name, words in lists.items():
                source = Source()
                try:
                    expect_lines(self, orvane, source, [w.encode() for w in words],
                                 [on_terminal(w, charset) for w in words], name)
                finally:
                    source.close()

        on_each_terminal(self, run)

    def test_every_korean_word_in_cp949_reads_as_korean_from_a_known_source(self):
        # Some of them are valid UTF-8 too; the source sent a line only CP949 reads first.
        word_lists(self)
        words = korean_words()

        def run(orvane, charset):
            source = Source()
            try:
                first = "안녕하세요"
                expect_lines(self, orvane, source, [first.encode("cp949")],
                             [on_terminal(first, charset)], "the first line")
                expect_lines(self, orvane, source, [w.encode("cp949") for w in words],
                             [on_terminal(w, charset) for w in words], "Korean")
            finally:
                source.close()

        on_each_terminal(self, run)

    def test_a_short_korean_word_from_a_source_not_known_reads_as_latin(self):
        # The accepted cost: 철 in CP949 is C3 B6, ö in UTF-8. Once the source has sent a line
        # that only CP949 reads, its 철 is Korean; after one that only UTF-8 reads, ö again. Each
        # source is known apart.
        def run(orvane, charset):
            cp949, utf8 = Source(), Source()
            try:
                word = "철".encode("cp949")
                steps = [
                    (cp949, word, "ö"),
                    (cp949, "안녕".encode("cp949"), "안녕"),
                    (utf8, word, "ö"),
                    (cp949, word, "철"),
                    (cp949, b"plain ASCII", "plain ASCII"),
                    (cp949, word, "철"),
                    (cp949, "안녕".encode(), "안녕"),
                    (cp949, word, "ö"),
                ]
                for i, (source, payload, text) in enumerate(steps):
                    expect_lines(self, orvane, source, [payload], [on_terminal(text, charset)],
                                 f"step {i}")
            finally:
                cp949.close()
                utf8.close()

        on_each_terminal(self, run)


if __name__ == "__main__":
    main()
