"""The Windows programs under Wine, on real sockets, against Linux peers and each other. One Wine
prefix serves every check here, since making one takes several seconds."""
import contextlib
import os
import pty
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tty
import unittest

import wine_prefix
from wine_prefix import ORVANE_EXE, QUELLIS_EXE, WinePrefix

from harness import (GROUP, PORT, PROMPT_CP949, Orvane, end_process, group_members,
                     group_receiver, read_until, receive_all, send_from, sent_cp949, stop_process,
                     wait_until)

wine = None


def setUpModule():
    global wine
    wine = WinePrefix()


def tearDownModule():
    wine.stop()


def crlf(data):
    """What a Windows text stream makes of data."""
    return data.replace(b"\n", b"\r\n")


def read_at_least(stream, count, timeout=60):
    """At least count bytes from a pipe: everything that has come, so that a stray byte shows."""
    return read_until(stream.fileno(), lambda got: len(got) >= count, timeout=timeout,
                      what=f"{count} bytes")


@contextlib.contextmanager
def group_route_prohibited():
    """Sends to the group fail with EACCES meanwhile, which Wine reports as WSAEACCES (10013):
    unlike most socket codes, one that Wine has a text for, and a translated one."""
    subprocess.run(["ip", "route", "replace", "prohibit", "224.0.0.0/4"], check=True)
    try:
        yield
    finally:
        subprocess.run(["ip", "route", "replace", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1"],
                       check=True)


def korean_send_failure_text(test):
    """The system's text of a failed send in the Korean setting, as the sender prints it through a
    pipe: the bytes of the ANSI code page, 949."""
    with group_route_prohibited():
        done = wine.run(QUELLIS_EXE, b"one\n", env=wine.korean_env(test))
    test.assertEqual(done.returncode, 1, done.stderr)  # the send failed
    found = re.search(rb"\[sendto\(\)\] ([^\r\n]+)\r\n", done.stdout)
    test.assertIsNotNone(found, done.stdout)
    return found.group(1)


class WineOrvane(Orvane):
    """orvane.exe under Wine, its standard output read through a pipe."""

    def __init__(self, **popen):
        # Set first: a start that fails stops it, and stopping waits for this count.
        self.members_before = group_members()
        super().__init__(wine.command(ORVANE_EXE), env=wine.env, timeout=60,
                         what="orvane.exe to join the group", stdin=subprocess.DEVNULL,
                         preexec_fn=wine_prefix.die_with_test, **popen)

    def stop(self):
        # The wineserver, which holds the socket, closes it only once it sees the process gone;
        # the next receiver's join is detected by the count, so wait for that.
        super().stop()
        wait_until(lambda: group_members() <= self.members_before, timeout=60,
                   what="the wineserver to close orvane.exe's socket")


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
                         [(b"hello", 2), (b"\xb0\xa1 b ", 2), (b"last", 2)])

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
        # empty line. Sent in the console's input code page, 949 here: what it lacks as '?'. A
        # character whose UTF-16 holds the byte 0x1A (U+AC1A) is no Ctrl+Z.
        lines = ["첫 줄 갚", "", "셋째 줄 똠 😀"]
        data = b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le")
        sent = [line.encode("cp949", errors="replace") for line in lines if line]
        for source in ("pipe", "file"):
            with self.subTest(source=source), group_receiver() as peer:
                done = wine.run_from(source, QUELLIS_EXE, data, env=wine.korean_env(self))
                got = [payload for payload, _, _ in receive_all(peer)]
                self.assertEqual((done.returncode, got), (0, sent), done.stderr)

    def test_long_line_goes_in_pieces(self):
        with group_receiver() as peer:
            done = wine.run(QUELLIS_EXE, b"x" * 1100 + b"\n\n")
            got = receive_all(peer)
        self.assertEqual([len(data) for data, _, _ in got], [512, 512, 76])
        self.assertEqual(done.stdout, crlf(PROMPT_CP949 + sent_cp949(512) + PROMPT_CP949 +
                                           sent_cp949(512) + PROMPT_CP949 + sent_cp949(76) +
                                           PROMPT_CP949))

    def test_pieces_end_between_characters(self):
        # The bytes tell the character set, not the code page: at 949 (the Korean setting) and
        # at the prefix's own, UTF-8 and CP949 lines are cut alike, each between its characters.
        ga, ga949, bom, a512 = "가".encode(), "가".encode("cp949"), b"\xef\xbb\xbf", b"a" * 512
        cases = [
            ("a UTF-8 line", ga * 200 + b"\r\n", [ga * 170, ga * 30]),
            ("a CP949 line", b"a" + ga949 * 300 + b"\r\n", [b"a" + ga949 * 255, ga949 * 45]),
            ("bytes of neither set", b"\xff" * 600 + b"\r\n", [b"\xff" * 512, b"\xff" * 88]),
            ("a byte-order mark at the start, and later", bom + b"hi\r\n" + bom + b"x\r\n",
             [b"hi", bom + b"x"]),
            ("NUL first in a later piece", a512 + b"\0abc\r\nnext\r\n", [a512, b"next"]),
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

    def test_ctrl_z_ends_the_input_from_a_pipe_and_a_file(self):
        # Standard input is a text stream there: a Ctrl+Z byte (0x1A) is its end, whatever the
        # source. What stands before it on its line is the last line; nothing after it is read.
        cases = [
            ("at the start", b"\x1aabc\r\n", []),
            ("after a full line", b"one\r\n\x1atwo\r\n", [b"one"]),
            ("inside a line", b"ab\x1acd\r\nef\r\n", [b"ab"]),
            ("in the 600th byte of a long line", b"x" * 599 + b"\x1a" + b"y" * 100 + b"\r\n",
             [b"x" * 512, b"x" * 87]),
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
        text = korean_send_failure_text(self)
        # "access denied", and the number that the guide's troubleshooting goes by.
        self.assertEqual(text, "접근이 거부되었습니다. (10013)".encode("cp949"))
        print(f"\nKorean sendto() text: {text!r} = {text.decode('cp949')}", file=sys.stderr)


class UsageTest(unittest.TestCase):
    def test_help_and_version_answer_at_once(self):
        # stdin is empty and the receiver would never end by itself: only an answer ends them.
        # The usage names Windows' end-of-input key, the status -1 as cmd shows it (not 255) and
        # the README.txt of the zip, not a manual page, which Windows has no reader for.
        usage_names = {
            QUELLIS_EXE: [b"[-h | --help]", b"(Ctrl+Z, then Enter)", b"0 when", b"1 when",
                          b"-1 when", b"README.txt, beside quellis.exe"],
            ORVANE_EXE: [b"[-h | --help]", b"(Ctrl+C)", b"-1 when",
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


class WindowsReceiverTest(unittest.TestCase):
    def setUp(self):
        self.orvane = WineOrvane()

    def tearDown(self):
        self.orvane.stop()

    def test_from_linux_sender(self):
        # The payload's bytes as they came, its line feeds too; only the line end that orvane.exe
        # puts after each is a Windows one.
        cases = [b"hi", b"", b"\xb0\xa1\xb0\xa2", b"a\x00b", b"ends\n", b"a\nb", b"c\r\nd",
                 b"y" * 512]
        ports = [send_from(payload) for payload in cases]
        expected = b"".join(b"[UDP/127.0.0.1:%d] %s\r\n" % (port, payload.split(b"\0")[0])
                            for port, payload in zip(ports, cases))
        got = b"".join(self.orvane.read_lines(expected.count(b"\n")))
        self.assertEqual(got, expected)

    def test_a_file_gets_the_payload_bytes(self):
        payloads = [b"one\ntwo", b"\n", b"three\r\n", b"\xb0\xa1\n\xb0\xa2"]
        with tempfile.TemporaryFile() as output:
            second = WineOrvane(stdout=output)
            try:
                expected = b"".join(b"[UDP/127.0.0.1:%d] %s\r\n" % (send_from(payload), payload)
                                    for payload in payloads)
                wait_until(lambda: os.fstat(output.fileno()).st_size >= len(expected), timeout=60,
                           what="orvane.exe to write every line to the file")
            finally:
                second.stop()
            output.seek(0)
            self.assertEqual(output.read(), expected)

    def test_oversized_datagram_is_a_failed_receive(self):
        send_from(b"z" * 513)
        port = send_from(b"after")
        got = self.orvane.read_lines(2)
        # Winsock fails the receive with WSAEMSGSIZE (10040), for which Wine has no text either:
        # the line names the code.
        self.assertEqual(got, [b"[recvfrom()] Unknown error 10040\r\n",
                               b"[UDP/127.0.0.1:%d] after\r\n" % port])

    def test_two_windows_receivers_and_a_windows_sender(self):
        second = WineOrvane()
        try:
            done = wine.run(QUELLIS_EXE, b"both\n")
            self.assertEqual(done.returncode, 0, done.stderr)
            for receiver in (self.orvane, second):
                line = receiver.read_lines(1)[0]
                self.assertRegex(line, rb"\A\[UDP/\d+\.\d+\.\d+\.\d+:\d+\] both\r\n\Z")
        finally:
            second.stop()


ON_CONSOLE = object()  # for Console: the stream shows on the console


class Console:
    """A program on Wine's console, which shows on a pseudo-terminal: the test reads what it
    shows and types keys there, as a user at a terminal would."""

    def __init__(self, command, env=None, stdout=ON_CONSOLE, stderr=subprocess.PIPE):
        self.main_end, sub_end = pty.openpty()
        # Raw, so that the keys reach Wine's console as typed: a terminal left in its line mode
        # until Wine changes it would make Enter a line feed, and Ctrl+Z a signal.
        tty.setraw(sub_end)
        self.shown = b""
        try:
            self.proc = subprocess.Popen(
                command, stdin=sub_end, stdout=sub_end if stdout is ON_CONSOLE else stdout,
                stderr=sub_end if stderr is ON_CONSOLE else stderr,
                env=env or dict(wine.env, LANG="C.UTF-8"), preexec_fn=wine_prefix.die_with_test)
        except BaseException:
            os.close(self.main_end)
            raise
        finally:
            os.close(sub_end)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            end_process(self.proc, timeout=30)
        finally:
            os.close(self.main_end)

    def show_until(self, wanted, times=1, timeout=60):
        """Everything shown so far, once wanted has shown the given number of times, or the
        program has closed the console, or the time is up."""
        deadline = time.monotonic() + timeout
        while self.shown.count(wanted) < times and time.monotonic() < deadline:
            if select.select([self.main_end], [], [], 1)[0]:
                try:
                    self.shown += os.read(self.main_end, 4096)
                except OSError:
                    # EIO: no process holds the terminal for the moment, as while Wine hands it
                    # on to its console at the start; or none any more, once the program ended.
                    if self.proc.poll() is not None:
                        break
                    time.sleep(0.1)
        return self.shown

    def type(self, keys):
        os.write(self.main_end, keys)


class ConsoleTest(unittest.TestCase):
    """On a console the texts follow its output code page: UTF-8 for 65001, CP949 otherwise.
    Wine's console shows on a pseudo-terminal, turning what the program writes into the
    terminal's UTF-8 by the console's code page, so the check reads the prompt as shown there."""

    def shown_on_console(self, command, until, started=lambda: True, then=lambda: None):
        """What the console shows until the bytes until appear; then() runs once started()."""
        with Console(command) as console:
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
                with Console(wine.command(QUELLIS_EXE)) as console:
                    for prompts, keys in enumerate(typed, 1):
                        shown = console.show_until(prompt, times=prompts)
                        self.assertEqual(shown.count(prompt), prompts, shown)
                        console.type(keys)
                    status = console.proc.wait(timeout=60)
                got = [payload for payload, _, _ in receive_all(peer)]
                self.assertEqual((status, got), (0, lines), console.shown)

    def test_error_texts_read_on_the_console(self):
        # The system's texts are in the ANSI code page, 949 in the Korean setting. A console on
        # that code page shows them as they are; one on 65001 gets them converted to UTF-8, on
        # standard output (a failed send) as on standard error (a fatal report without a
        # desktop). Either way the terminal shows the same Korean text.
        env = wine.korean_env(self)
        text = korean_send_failure_text(self).decode("cp949").encode()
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
                        Console(command, env=env, stderr=ON_CONSOLE) as console:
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
        text = korean_send_failure_text(self)
        command = wine.on_utf8_console(QUELLIS_EXE)
        with group_route_prohibited(), \
                Console(command, env=env, stdout=subprocess.PIPE) as console:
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
            with Console(command, env=wine.korean_env(self)) as console:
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
            ("철 from a code page 949 sender, also valid UTF-8", "철".encode("cp949"), "철", "철"),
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
                with Console(command, env=wine.korean_env(self) if korean else None) as console:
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
            with Console(wine.command(QUELLIS_EXE)) as console:
                console.show_until(b"]")  # the prompt
                console.type(b"hello\r\rdir\r")
                status = console.proc.wait(timeout=60)
                stderr = console.proc.stderr.read()
            got = peer.recv(1024)
        self.assertEqual((got, status), (b"hello", 0), console.shown)
        self.assertEqual(stderr, b"quellis: 4 bytes typed ahead were not sent\r\n")

    def test_ctrl_c_at_the_prompt(self):
        # Ctrl+C while the sender waits for a line ends it as Ctrl+C ends a console program,
        # not as the end of input (status 0); nothing of the line is sent.
        with group_receiver() as peer:
            with Console(wine.command(QUELLIS_EXE)) as console:
                console.show_until(b"]")
                console.type(b"ab\x03")
                status = console.proc.wait(timeout=60)
            self.assertEqual((status, receive_all(peer)), (CONTROL_C_EXIT, []), console.shown)


class OutputFailureTest(unittest.TestCase):
    LINES = [b"one", b"two", b"three", b"four"]

    def test_sender_sends_every_line_without_its_output(self):
        # Standard output on a full disk, or a pipe whose reader has gone before the first
        # prompt: every line still goes out, and the status tells that every send did.
        for name in ("a full disk", "a reader gone"):
            with self.subTest(name), group_receiver() as peer:
                full = open("/dev/full", "wb") if name == "a full disk" else None
                proc = subprocess.Popen(wine.command(QUELLIS_EXE), stdin=subprocess.PIPE,
                                        stdout=full or subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=wine.env, preexec_fn=wine_prefix.die_with_test)
                try:
                    if full:
                        full.close()
                    else:
                        proc.stdout.close()
                    _, stderr = proc.communicate(b"\r\n".join(self.LINES) + b"\r\n",
                                                 timeout=60)
                finally:
                    end_process(proc, timeout=30)
                got = [payload for payload, _, _ in receive_all(peer)]
                self.assertEqual((proc.returncode, stderr, got), (0, b"", self.LINES))

    def test_receiver_on_a_full_disk(self):
        members = group_members()
        with open("/dev/full", "wb") as full:
            proc = subprocess.Popen(wine.command(ORVANE_EXE), stdin=subprocess.DEVNULL,
                                    stdout=full, stderr=subprocess.PIPE, env=wine.env,
                                    preexec_fn=wine_prefix.die_with_test)
        try:
            wait_until(lambda: group_members() > members, timeout=60,
                       what="orvane.exe to join the group")
            send_from(b"first")
            _, stderr = proc.communicate(timeout=60)
        finally:
            end_process(proc, timeout=30)
        self.assertEqual(proc.returncode, 255)
        self.assertRegex(stderr, rb"\Aorvane: write\(\): [^\r\n]+\r\n\Z")
        print(f"\nwrite() report: {stderr!r}", file=sys.stderr)
        wait_until(lambda: group_members() <= members, timeout=60,
                   what="the wineserver to close orvane.exe's socket")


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


class FatalErrorTest(unittest.TestCase):
    def test_bind_failure_goes_to_stderr_without_a_desktop(self):
        # A port held without SO_REUSEADDR: Wine fails the bind with WSAEACCES (10013).
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            holder.bind(("", PORT))
            started = time.monotonic()
            done = wine.run(ORVANE_EXE)
        finally:
            holder.close()
        self.assertEqual(done.returncode, 255)  # exit(-1)
        self.assertEqual(done.stdout, b"")
        # Wine's own text for this code, in the prefix's English setting, and its number.
        self.assertEqual(done.stderr, b"orvane: bind(): Access denied. (10013)\r\n")
        print(f"\nbind() report in {time.monotonic() - started:.2f} s", file=sys.stderr)


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
