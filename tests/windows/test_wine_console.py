"""The Windows programs on Wine's console: typed lines, texts in the console's code page, and what
the receiver shows there."""
import contextlib
import os
import re
import signal
import socket
import subprocess
import unittest

import wine_prefix
from wine_prefix import ORVANE_EXE, QUELLIS_EXE, group_route_prohibited
from wine_console import Console, ON_CONSOLE

from harness import (GROUP, PORT, PROMPT_CP949, group_members, group_receiver, receive_all,
                     send_from, stop_process, wait_until,
                     without_sending_line)


wine = None
setUpModule, tearDownModule = wine_prefix.for_module(globals())


class ConsoleTest(unittest.TestCase):
    """On a console the texts follow its output code page: UTF-8 for 65001, CP949 otherwise.
    Wine's console shows on a pseudo-terminal, turning what the program writes into the
    terminal's UTF-8 by the console's code page, so the check reads the prompt as shown there."""

    def shown_on_console(self, command, until, started=lambda: True, then=lambda: None):
        """What the console shows until the bytes until appear; then() runs once started()."""
        with Console(wine, command) as console:
            wait_until(started, timeout=60, what="the program to start")
            then()
            return console.show_until(until)

    def shown_until_prompt(self, command):
        return self.shown_on_console(command, b"]")

    def test_typed_lines_and_ctrl_z(self):
        # Ctrl+Z is the console's end-of-input key: typed alone and then Enter it ends the
        # sender; typed inside a line it ends the input there, what came before being sent.
        prompt = PROMPT_CP949[1:].decode("cp437").encode()  # as this prefix's console shows it
        cases = [
            ("a line, then Ctrl+Z and Enter", [b"hello\r", b"\x1a\r"], [b"hello"]),
            ("Ctrl+Z inside a line", [b"ab\x1acd\r"], [b"ab"]),
            ("Ctrl+Z and Enter at the first prompt", [b"\x1a\r"], []),
        ]
        for name, typed, lines in cases:
            with self.subTest(name), group_receiver() as peer:
                with Console(wine, wine.command(QUELLIS_EXE)) as console:
                    for prompts, keys in enumerate(typed, 1):
                        shown = console.show_until(prompt, times=prompts)
                        self.assertEqual(shown.count(prompt), prompts, shown)
                        console.type(keys)
                    status = console.proc.wait(timeout=60)
                got = [payload for payload, _, _ in receive_all(peer)]
                self.assertEqual((status, got), (0, lines), console.shown)

    def test_ctrl_z_inside_a_korean_line_ends_the_sender(self):
        # At a console on code page 949, Hangul typed before Ctrl+Z is sent, in that code page,
        # and the sender ends there: a command typed after it, as a user who took the sender for
        # ended would type it, is never sent, but thrown away and counted on standard error.
        prompt = "[보낼 데이터]".encode()  # the console shows code page 949 as UTF-8
        cases = [
            # Each line is typed after a prompt of its own, key by key where it has several.
            ("key by key", [["중간", "\x1a", "\r"]], ["중간"], ""),
            ("Ctrl+Z after a line", [["첫 줄\r"], ["중간\x1a끝\r"]], ["첫 줄", "중간"], ""),
            ("a command typed after it", [["중간\x1a\recho %ERRORLEVEL%\r"]], ["중간"],
             "quellis: 미리 입력한 18 바이트는 보내지 않았습니다.\r\n"),
            # Counted as it would have been sent: 2 bytes a syllable, one '?' for U+1F600.
            ("Hangul and a character beyond U+FFFF after it", [["끝\x1a\r가😀\r"]], ["끝"],
             "quellis: 미리 입력한 4 바이트는 보내지 않았습니다.\r\n"),
        ]
        for name, lines, sent, typed_ahead in cases:
            with self.subTest(name), group_receiver() as peer:
                with Console(wine, wine.command(QUELLIS_EXE), env=wine.korean_env(self)) as console:
                    for prompts, keys in enumerate(lines, 1):
                        console.show_until(prompt, times=prompts)
                        for key in keys:
                            console.type(key.encode())
                    status = console.proc.wait(timeout=60)
                    stderr = console.proc.stderr.read()
                got = [payload for payload, _, _ in receive_all(peer)]
                self.assertEqual((status, got), (0, [line.encode("cp949") for line in sent]),
                                 console.shown)
                self.assertEqual(without_sending_line(stderr).decode("cp949"), typed_ahead)

    def test_typed_characters_code_page_949_lacks(self):
        # Typed at a console on code page 949, a character it lacks goes as one '?', never as a
        # look-alike (café as cafe), and one beyond U+FFFF as one '?', not one for each half.
        prompt = "[보낼 데이터]".encode()
        line = "café naïve Ōsaka 😀😀𝄞 끝"
        with group_receiver() as peer:
            with Console(wine, wine.command(QUELLIS_EXE), env=wine.korean_env(self)) as console:
                console.show_until(prompt)
                console.type(line.encode() + b"\r")
                console.show_until(prompt, times=2)
                console.type(b"\r")
                status = console.proc.wait(timeout=60)
            got = [payload for payload, _, _ in receive_all(peer)]
        self.assertEqual((status, got), (0, [line.encode("cp949", errors="replace")]),
                         console.shown)
        self.assertEqual(got, ["caf? na?ve ?saka ??? 끝".encode("cp949")])

    def test_error_texts_read_on_the_console(self):
        # The system's texts are in the ANSI code page, 949 in the Korean setting. A console on
        # that code page shows them as they are; one on 65001 gets them converted to UTF-8, on
        # standard output (a failed send) as on standard error (a fatal report without a
        # desktop). Either way the terminal shows the same Korean text.
        env = wine.korean_env(self)
        text = wine.korean_send_failure_text(self).decode("cp949").encode()
        cases = [
            ("failed send, code page 949", wine.command(QUELLIS_EXE), b"one\r", b"[sendto()] "),
            ("failed send, code page 65001", wine.on_utf8_console(QUELLIS_EXE), b"one\r",
             b"[sendto()] "),
            ("fatal report, code page 949", wine.command(ORVANE_EXE), b"", b"orvane: bind(): "),
            ("fatal report, code page 65001", wine.on_utf8_console(ORVANE_EXE), b"",
             b"orvane: bind(): "),
        ]
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        holder.bind(("", PORT))  # without SO_REUSEADDR: orvane's bind fails with WSAEACCES
        try:
            for name, command, keys, label in cases:
                with self.subTest(name), group_route_prohibited(), \
                        Console(wine, command, env=env, stderr=ON_CONSOLE) as console:
                    if keys:
                        console.show_until(b"]")  # the prompt
                        console.type(keys)
                    shown = console.show_until(label + text)
                    self.assertIn(label + text, shown)
        finally:
            holder.close()

    def test_error_text_into_a_pipe_stays_with_a_utf8_console(self):
        # The console is on 65001, but standard output is a pipe: the text keeps the system's
        # bytes there, as any redirected output does.
        env = wine.korean_env(self)
        text = wine.korean_send_failure_text(self)
        command = wine.on_utf8_console(QUELLIS_EXE)
        with group_route_prohibited(), \
                Console(wine, command, env=env, stdout=subprocess.PIPE) as console:
            console.type(b"one\r\x1a\r")
            out, _ = console.proc.communicate(timeout=60)
        self.assertEqual(console.proc.returncode, 1)  # the sender's: its send failed
        self.assertIn(b"][sendto()] " + text + b"\r\n", out)

    def test_receiver_escapes_controls_on_a_console(self):
        # The console is a terminal: an ESC byte must not reach it; it shows as ^[.
        members = group_members()
        ports = []
        shown = self.shown_on_console(wine.command(ORVANE_EXE), b"b\r",
                                      started=lambda: group_members() > members,
                                      then=lambda: ports.append(send_from(b"a\x1bb")))
        self.assertIn(b"[UDP/127.0.0.1:%d] a^[b\r" % ports[0], shown)
        wait_until(lambda: group_members() <= members, timeout=60,
                   what="the wineserver to close orvane.exe's socket")

    def receiver_on_console(self, code_page, send):
        """What orvane.exe shows on a console at the code page (949 or 65001, in the Korean
        setting) once send() has sent datagrams and the console shows its last line, until 끝.
        send gets orvane.exe's process id once it has joined."""
        command = wine.command(ORVANE_EXE)
        if code_page == 65001:
            command = wine.on_utf8_console(ORVANE_EXE)
        members = group_members()
        pid = None
        try:
            with Console(wine, command, env=wine.korean_env(self)) as console:
                wait_until(lambda: group_members() > members, timeout=60,
                           what="orvane.exe to join the group")
                pid = receiver_process()
                send(pid)
                send_from("끝".encode("utf-8"))
                return console.show_until("] 끝".encode())
        finally:
            # Started by cmd, it is a process of its own, which outlives the console's.
            if pid is not None:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
            wait_until(lambda: group_members() <= members, timeout=60,
                       what="the wineserver to close orvane.exe's socket")

    def test_receiver_shows_both_character_sets(self):
        # The console shows each text in its code page, whichever set it came in; the terminal
        # behind Wine's console shows what the console holds, in UTF-8.
        hello = "안녕하세요"
        cases = [
            ("UTF-8 text", hello.encode("utf-8"), hello, hello),
            ("CP949 text", hello.encode("cp949"), hello, hello),
            ("UTF-8 with a character CP949 lacks", "안녕 é".encode("utf-8"), "안녕 \\u00e9",
             "안녕 é"),
            ("bytes of neither set", b"ok \xff\xfe end", "ok \\xff\\xfe end",
             "ok \\xff\\xfe end"),
            # C2 80 is a C1 control that CP949 cannot read (C2 9B would be its Hangul 혴).
            ("control bytes", b"a\x1bb\xc2\x80", "a^[b\\u0080", "a^[b\\u0080"),
            ("characters that reorder or hide text", "안녕 \u202eab\u200b".encode(),
             "안녕 \\u202eab\\u200b", "안녕 \\u202eab\\u200b"),
            # Valid UTF-8 too, from a sender not known: read as UTF-8 (test_wine_receiver_lines
            # has a sender that told its set first).
            ("철 from a code page 949 sender not known", "철".encode("cp949"), "\\u00f6", "ö"),
        ]
        for code_page in (949, 65001):
            ports = []
            shown = self.receiver_on_console(code_page, lambda _: ports.extend(
                send_from(payload) for _, payload, _, _ in cases))
            for (name, _, on_949, on_65001), port in zip(cases, ports):
                expected = on_949 if code_page == 949 else on_65001
                with self.subTest(name, code_page=code_page):
                    self.assertIn(f"[UDP/127.0.0.1:{port}] {expected}\r".encode(), shown)

    def test_receiver_writes_end_between_characters(self):
        # Lines that arrive together go out together; the console decodes each write by itself,
        # so a write that ended inside a character would show it as garbage. Here 가 stands
        # right after the first 8,190 bytes of output.
        for code_page in (949, 65001):
            with self.subTest(code_page=code_page):
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                    sender.bind(("127.0.0.1", 0))
                    port = sender.getsockname()[1]
                    prefix = len(f"[UDP/127.0.0.1:{port}] ")
                    filler = 74 - prefix - 2  # each line 74 bytes with CR LF, fits 80 columns
                    lines = (8190 - prefix) // 74
                    last = b"a" * (8190 - lines * 74 - prefix) + "가나다".encode("utf-8")

                    def send(pid):
                        # All at once, while orvane.exe is held still: one write takes them all.
                        stop_process(pid)
                        try:
                            for _ in range(lines):
                                sender.sendto(b"a" * filler, (GROUP, PORT))
                            sender.sendto(last, (GROUP, PORT))
                        finally:
                            os.kill(pid, signal.SIGCONT)

                    shown = self.receiver_on_console(code_page, send)
                self.assertIn(b"] " + last + b"\r", shown)
                self.assertNotIn("\ufffd".encode(), shown)

    def test_receiver_wraps_rows_at_the_console_width(self):
        # On a console of 40 columns each row holds at most 39: a character in the last column
        # moves the cursor on by itself, and the line end after it would leave an empty row. A
        # longer line goes on in the next row, under its text; one that fills a row stays one.
        columns, port = 40, 40000
        prefix = b"[UDP/127.0.0.1:%d] " % port
        indent, room = b" " * len(prefix), columns - 1 - len(prefix)
        long, fits = b"x" * (3 * room + 5), b"y" * room
        members = group_members()
        with Console(wine, wine.command(ORVANE_EXE), columns=columns) as console:
            wait_until(lambda: group_members() > members, timeout=60,
                       what="orvane.exe to join the group")
            for payload in (long, fits, b"end"):
                send_from(payload, port=port)
            shown = console.show_until(prefix + b"end\r")
        rows = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).split(b"\r\n")
        self.assertIn(prefix + long[:room], rows, shown)
        first = rows.index(prefix + long[:room])
        self.assertEqual(rows[first:first + 6],
                         [prefix + long[:room], indent + long[room:2 * room],
                          indent + long[2 * room:3 * room], indent + long[3 * room:],
                          prefix + fits, prefix + b"end"])
        wait_until(lambda: group_members() <= members, timeout=60,
                   what="the wineserver to close orvane.exe's socket")

    def test_utf8_console(self):
        shown = self.shown_until_prompt(wine.on_utf8_console(QUELLIS_EXE))
        self.assertIn("[보낼 데이터]".encode(), shown)

    def test_other_code_page_gets_cp949(self):
        # This prefix's console has code page 437, which shows the CP949 bytes as box drawings.
        shown = self.shown_until_prompt(wine.command(QUELLIS_EXE))
        self.assertIn(PROMPT_CP949[1:].decode("cp437").encode(), shown)


# The status with which Ctrl+C ends a console program, STATUS_CONTROL_C_EXIT (0xC000013A), as
# Wine hands it on to Linux: its low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF


class ConsoleInputTest(unittest.TestCase):
    """What is typed on a console is read as characters and sent in the console's input code
    page: UTF-8 at 65001, code page 949 at any other."""

    def test_typed_korean_line(self):
        typed = "안녕, 가나 다"
        cases = [
            ("code page 949", wine.command(QUELLIS_EXE), True, typed.encode("cp949")),
            ("code page 65001", wine.on_utf8_console(QUELLIS_EXE), True, typed.encode("utf-8")),
            ("code page 437, sent as 949", wine.command(QUELLIS_EXE), False,
             typed.encode("cp949")),
        ]
        for name, command, korean, sent in cases:
            with self.subTest(name), group_receiver(timeout=60) as peer:
                env = wine.korean_env(self) if korean else None
                with Console(wine, command, env=env) as console:
                    console.show_until(b"]")  # the prompt
                    console.type(typed.encode() + b"\r")
                    got = peer.recv(1024)
                    console.show_until(b"]", times=2)
                    console.type(b"\x1a\r")
                    status = console.proc.wait(timeout=60)
                self.assertEqual((got, status), (sent, 0), console.shown)

    def test_paste_ahead_is_discarded(self):
        # A paste of a line, an empty line and a command: the empty line ends the sender, and the
        # command, typed ahead into the console's input, is thrown away rather than left for cmd.
        with group_receiver(timeout=60) as peer:
            with Console(wine, wine.command(QUELLIS_EXE)) as console:
                console.show_until(b"]")  # the prompt
                console.type(b"hello\r\rdir\r")
                status = console.proc.wait(timeout=60)
                stderr = console.proc.stderr.read()
            got = peer.recv(1024)
        self.assertEqual((got, status), (b"hello", 0), console.shown)
        self.assertEqual(without_sending_line(stderr),
                         b"quellis: 4 bytes typed ahead were not sent\r\n")

    def test_ctrl_c_at_the_prompt(self):
        # Ctrl+C while the sender waits for a line ends it as Ctrl+C ends a console program,
        # not as the end of input (status 0); nothing of the line is sent.
        with group_receiver() as peer:
            with Console(wine, wine.command(QUELLIS_EXE)) as console:
                console.show_until(b"]")
                console.type(b"ab\x03")
                status = console.proc.wait(timeout=60)
            self.assertEqual((status, receive_all(peer)), (CONTROL_C_EXIT, []), console.shown)


def receiver_process():
    """The process id of the one orvane.exe that runs (this test's process namespace is its own)."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"orvane.exe" in f.read().split(b"\0")[0].lower():
                    found.append(int(pid))
        except (OSError, ValueError):
            continue
    if len(found) != 1:
        raise AssertionError(f"orvane.exe processes: {found}")
    return found[0]


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
