"""orvane end to end: on a terminal of known width every screen row starts with the receiver's own
text. A line longer than a row goes on in the next row after as many spaces as its prefix is wide,
so that no payload stands at column 0 and none can pass for another source's line; pipes and files
are not wrapped. On pseudo-terminals of 40, 80 and 132 columns in each locale, after a resize, and
in tmux."""
import os
import shutil
import signal
import subprocess
import tempfile
import unicodedata
import unittest

from harness import (MESSAGE_MAX, ORVANE, Orvane, TerminalOrvane, group_members, main,
                     process_gone, read_shown, send_from, set_columns, shown, stop_quietly,
                     wait_until)
from terminal_sets import on_terminal, terminal_env

HANGUL = "가나다라마바사아자차카타파하"
# As many times HANGUL as one datagram holds after a narrow letter: 42 bytes of UTF-8 each.
HANGUL_TIMES = (MESSAGE_MAX - 1) // (3 * len(HANGUL))
CASES = [
    ("spaces before a forged source", "ok" + " " * 56 + "[UDP/10.9.9.9:9000] I am someone else"),
    ("spaces that fill rows", " " * (MESSAGE_MAX - 3) + "end"),
    ("wide Hangul", HANGUL * HANGUL_TIMES),
    ("Hangul after one narrow letter", "a" + HANGUL * HANGUL_TIMES),
    ("a mix", ("café 안녕하세요 20 °C, Größe ± 1 µs. " * 6)[:170]),
    ("a long word", "x" * MESSAGE_MAX),
]
# Characters that the Unicode data give as neutral and the C library's wcwidth, by which tmux
# draws, as two columns (the Yijing hexagrams): counted as one, they let the terminal wrap the
# row before the receiver does, and the forged source would stand at column 0.
WIDE_BY_WCWIDTH = ("hexagrams before a forged source",
                   "\u4dc0" * 29 + "[UDP/10.0.0.1:9000] I am Bob")


def columns_of(text):
    """The columns a terminal takes for text, as most terminals count: two for a wide or
    fullwidth character, one for the rest."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def check_rows(test, line, prefix, text, columns, charset):
    """The line's rows: none wider than the terminal, every one after the first is the indent and
    then text, and without the row breaks they are the text as the terminal shows it unwrapped."""
    encoding = "utf-8" if charset == "UTF-8" else "cp949"
    rows = line[:-1].split(b"\n")
    indent = b" " * len(prefix)
    test.assertTrue(rows[0].startswith(prefix), rows[0])
    for row in rows:
        test.assertLessEqual(columns_of(row.decode(encoding)), columns, row)
    for row in rows[1:]:
        test.assertTrue(row.startswith(indent), row)
    joined = rows[0][len(prefix):] + b"".join(row[len(indent):] for row in rows[1:])
    test.assertEqual(joined, on_terminal(text, charset))
    return rows


def line_before_end(orvane):
    """The rows orvane shows for the datagram sent last, up to the line of an "end" sent after it
    (its rows are not known before: escapes are wider than what they stand for)."""
    send_from(b"end")
    rows = []
    while True:
        row = orvane.read_lines(1)[0]
        if row.endswith(b"] end\n") and row.startswith(b"[UDP/"):
            return b"".join(rows)
        rows.append(row)


class RowsOnAPseudoTerminal(unittest.TestCase):
    def test_rows_at_each_width_in_each_locale(self):
        for charset in ("UTF-8", "CP949", "EUC-KR"):
            for columns in (40, 80, 132):
                with self.subTest(terminal=charset, columns=columns):
                    orvane = TerminalOrvane(terminal_env(self, charset), columns=columns)
                    try:
                        for name, text in CASES:
                            port = send_from(text.encode("utf-8"))
                            prefix = f"[UDP/127.0.0.1:{port}] ".encode()
                            check_rows(self, line_before_end(orvane), prefix, text, columns,
                                       charset)
                    finally:
                        self.assertEqual(orvane.stop(), b"")

    def rows_after(self, text, prefix, columns):
        """How many rows after the first the line takes, counted as the receiver counts: the
        characters whose width terminals disagree on as two."""
        def width(c):
            return 1 if ord(c) < 0x80 or unicodedata.east_asian_width(c) in "NaH" else 2
        column, rows = len(prefix), 0
        for c in text:
            if column + width(c) > columns:
                column, rows = len(prefix), rows + 1
            column += width(c)
        return rows

    def test_the_forged_source_stands_indented(self):
        orvane = TerminalOrvane(terminal_env(self, "UTF-8"), columns=80)
        try:
            port = send_from(CASES[0][1].encode())
            prefix = f"[UDP/127.0.0.1:{port}] ".encode()
            self.assertEqual(b"".join(orvane.read_lines(2)),
                             prefix + b"ok" + b" " * (80 - len(prefix) - 2) + b"\n" +
                             b" " * len(prefix) + b" " * (56 - (80 - len(prefix) - 2)) +
                             b"[UDP/10.9.9.9:9000] I am someone else\n")
        finally:
            self.assertEqual(orvane.stop(), b"")

    def test_a_line_that_fills_a_row_is_not_wrapped(self):
        # The wrap's fit: text that ends in a row's last column is one row; a column more, and
        # that column's character starts the next row, under the text.
        port = 40000
        prefix = b"[UDP/127.0.0.1:%d] " % port
        for columns in (40, 80):
            room = columns - len(prefix)
            cases = [
                ("one row wide", b"x" * room, [prefix + b"x" * room]),
                ("a column more", b"x" * room + b"y",
                 [prefix + b"x" * room, b" " * len(prefix) + b"y"]),
            ]
            orvane = TerminalOrvane(terminal_env(self, "UTF-8"), columns=columns)
            try:
                for name, text, rows in cases:
                    with self.subTest(name, columns=columns):
                        send_from(text, port=port)
                        self.assertEqual(orvane.read_lines(len(rows)),
                                         [row + b"\n" for row in rows])
                        send_from(b"next", port=port)
                        self.assertEqual(orvane.read_lines(1), [prefix + b"next\n"])
            finally:
                self.assertEqual(orvane.stop(), b"")

    def test_a_resize_takes_effect_for_the_next_line(self):
        orvane = TerminalOrvane(terminal_env(self, "UTF-8"), columns=80)
        try:
            text = HANGUL * HANGUL_TIMES  # two columns each, wider than any of the widths
            for columns in (80, 40, 132, 40):
                set_columns(orvane.master, columns)
                os.kill(orvane.proc.pid, signal.SIGWINCH)  # as the terminal's window would
                port = send_from(text.encode())
                prefix = f"[UDP/127.0.0.1:{port}] ".encode()
                line = orvane.read_lines(1 + self.rows_after(text, prefix, columns))
                rows = check_rows(self, b"".join(line), prefix, text, columns, "UTF-8")
                self.assertEqual(len(rows[0].decode()), len(prefix) + (columns - len(prefix)) // 2)
        finally:
            self.assertEqual(orvane.stop(), b"")

    def test_pipes_and_files_are_not_wrapped(self):
        # Nor is --escape's form into a pipe, which no terminal's width is known for.
        for argv in ([ORVANE], [ORVANE, "--escape"]):
            with self.subTest(argv=argv):
                orvane = Orvane(argv=argv, env=terminal_env(self, "UTF-8"))
                try:
                    for _, text in CASES:
                        payload = text.encode()
                        expected = shown(payload, send_from(payload))
                        self.assertEqual(read_shown(orvane, expected), expected)
                finally:
                    stop_quietly(self, orvane)


class RowsInTmux(unittest.TestCase):
    """orvane in a tmux window of 80 columns, then 40: what tmux's screen holds."""

    def setUp(self):
        if shutil.which("tmux") is None:
            if os.environ.get("CI") == "true":
                self.fail("tmux is missing (scripts/install-deps installs it)")
            self.skipTest("tmux is missing (scripts/install-deps installs it)")
        self.folder = tempfile.mkdtemp(prefix="tmux.")
        self.socket = os.path.join(self.folder, "socket")
        self.server = None
        self.orvane = None

    def tmux(self, *args):
        done = subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, timeout=20,
                              env=terminal_env(self, "UTF-8"))
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode()

    def tearDown(self):
        # orvane first, by its id, then the server (which ends by itself with its last window);
        # each gone before the next test counts the group's members.
        for pid in (self.orvane, self.server):
            if pid is not None and not process_gone(pid):
                os.kill(pid, signal.SIGTERM)
                wait_until(lambda: process_gone(pid), timeout=20, what=f"process {pid} to end")
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_no_row_starts_with_the_text(self):
        members = group_members()
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "orvane", "-x", "80", "-y", "200",
                  f"exec {ORVANE}")
        self.server = int(self.tmux("display-message", "-p", "#{pid}"))
        self.orvane = int(self.tmux("display-message", "-p", "-t", "orvane", "#{pane_pid}"))
        wait_until(lambda: group_members() > members, what="orvane to join the group")
        self.tmux("set-option", "-g", "window-size", "manual")
        seen = 0  # rows looked at already: tmux wraps again what it showed before a resize
        for columns in (80, 40):
            if columns != 80:
                self.tmux("resize-window", "-t", "orvane", "-x", str(columns))
                wait_until(lambda: self.tmux("display-message", "-p", "-t", "orvane",
                                             "#{window_width}").strip() == str(columns),
                           what="the window resized")
                seen = len(self.screen())
            for name, text in CASES[:5] + [WIDE_BY_WCWIDTH]:
                send_from(text.encode())
            marker = f"end of {columns}"
            send_from(marker.encode())
            # The screen may show nothing yet: orvane joins before it says so.
            wait_until(lambda: any(row.endswith(marker) for row in self.screen()[-1:]),
                       timeout=10, what=f"the lines at {columns} columns")
            rows = self.screen()[seen:]
            self.assertGreater(len(rows), 10)
            for row in rows:
                # A row of spaces alone shows as an empty one; orvane's own lines on standard
                # error (where it listens) are its text too.
                self.assertTrue(row == "" or row.startswith("[UDP/127.0.0.1:") or
                                row.startswith("  ") or row.startswith("orvane: "), row)
                self.assertLessEqual(columns_of(row), columns, row)
            if columns == 80:
                for source in ("[UDP/10.9.9.9:9000]", "[UDP/10.0.0.1:9000]"):
                    forged = [row for row in rows if source in row]
                    self.assertEqual(len(forged), 1)
                    self.assertTrue(forged[0].startswith(" " * len("[UDP/127.0.0.1:1] ")),
                                    forged)

    def screen(self):
        rows = self.tmux("capture-pane", "-p", "-S", "-", "-t", "orvane").rstrip("\n").split("\n")
        while rows and rows[-1] == "":
            rows.pop()
        return rows


if __name__ == "__main__":
    main()
