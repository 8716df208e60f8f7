"""quellis end to end: what it prints, what it sends, and how it ends."""
import ctypes
import fcntl
import gzip
import itertools
import os
import pty
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from harness import (GROUP, IN_NETNS, ORVANE, PROMPT_CP949, PROMPT_UTF8, QUELLIS, c_locale_env,
                     end_process, group_members, group_receiver, main, read_exactly, read_until,
                     receive_until_marker, run_sender, sent_cp949, sent_utf8,
                     wait_for_input_read, wait_until, without_join_line)

FAIL_SYSCALL = os.environ.get("FAIL_SYSCALL")
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux's number; python 3.11 lacks the name

A511, A512, A1024 = b"a" * 511, b"b" * 512, b"c" * 1024
# Every byte value but the line ends and NUL, so that a wrong cut or a changed byte shows.
EVERY_BYTE = bytes(b for b in range(1, 256) if b not in (10, 13))
LONG = (EVERY_BYTE * 6)[:1500]
# Characters of 2, 3 and 4 bytes in UTF-8; 가 in CP949 (a lead byte, then a trail byte).
E_ACUTE, GA, SMILE = "é".encode(), "가".encode(), "😀".encode()
GA949 = "가".encode("cp949")
BOM = b"\xef\xbb\xbf"
# A file as Notepad saves it "as Unicode": a byte-order mark, UTF-16 little-endian, CR LF.
UTF16_TEXT = ["첫 줄", "", "셋째 줄 똠 😀"]
UTF16_FILE = b"\xff\xfe" + "".join(line + "\r\n" for line in UTF16_TEXT).encode("utf-16-le")
UTF16_LINES_UTF8 = [line.encode() for line in UTF16_TEXT if line]

# The keys as an xterm sends them (TERM=xterm below).
LEFT, RIGHT, UP, DOWN = b"\x1b[D", b"\x1b[C", b"\x1b[A", b"\x1b[B"
HOME, END, DELETE = b"\x1b[H", b"\x1b[F", b"\x1b[3~"
BACKSPACE, ENTER, CTRL_C, CTRL_D = b"\x7f", b"\r", b"\x03", b"\x04"


def shown(output):
    """What a terminal shows of output: the line editor's requests for bracketed paste and back
    show nothing."""
    return output.replace(b"\x1b[?2004h", b"").replace(b"\x1b[?2004l", b"")


def session(counts, prompt=PROMPT_UTF8, sent=sent_utf8):
    """Standard output of a run that sends datagrams of these lengths, in order, and then ends."""
    return prompt + b"".join(sent(n) + prompt for n in counts)


def group_peer():
    """A group member that also learns each datagram's TTL and destination address."""
    peer = group_receiver(ttl=True)
    peer.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    return peer


def datagrams(peer, expected=0, timeout=10.0, quiet=0.05, limit=1000):
    """(payload, source, ttl, destination) of each datagram queued for the peer: waits up to
    `timeout` s for each of the `expected` first ones, then takes more until none comes for
    `quiet` s.
    The tests call it once the sender has ended, when everything it sent is delivered already."""
    got = []
    while len(got) < limit:
        peer.settimeout(timeout if len(got) < expected else quiet)
        try:
            data, ancillary, _, source = peer.recvmsg(70000, 256)
        except socket.timeout:
            break
        ttl = destination = None
        for level, kind, value in ancillary:
            if level == socket.IPPROTO_IP and kind == socket.IP_TTL:
                ttl = struct.unpack("i", value[:4])[0]
            elif level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                destination = socket.inet_ntoa(value[8:12])  # in_pktinfo.ipi_addr
        got.append((data, source, ttl, destination))
    return got


# The file of the line editor's library that the build found, empty where it found none; run by
# hand, Debian's.
LINE_EDITOR_LIBRARY = os.environ.get("LINE_EDITOR_LIBRARY", "libedit.so.2")


def line_editor_missing():
    """Why lines cannot be edited here: the editing library cannot be loaded (None if it can)."""
    if not LINE_EDITOR_LIBRARY:
        return "the build found no line editor library"
    try:
        ctypes.CDLL(LINE_EDITOR_LIBRARY)
    except OSError as error:
        return f"the line editor is not installed ({error})"
    return None


class TerminalSender:
    """quellis with standard input and output on one pseudo-terminal of 80 columns, as a user's
    shell starts it (its controlling terminal, in the foreground), or with either stream on a
    pipe instead. Keys are written as a user types them: a line's only once the program waits
    for it, which at a terminal is once the line is in the editor's hands (the terminal no
    longer in its line mode)."""

    def __init__(self, env, stdin_pipe=False, stdout_pipe=False, argv=(QUELLIS,)):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.output = b""
        # The terminal's mode as the program finds it, read before it can change it.
        self.before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen(
            list(argv), stdin=subprocess.PIPE if stdin_pipe else self.slave,
            stdout=subprocess.PIPE if stdout_pipe else self.slave, stderr=subprocess.PIPE,
            env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0 if not stdin_pipe else 1, termios.TIOCSCTTY, 0))

    def edits(self):
        """True while the terminal is out of its line mode: the editor waits for keys."""
        return not termios.tcgetattr(self.slave)[3] & termios.ICANON

    def wait_for_editor(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not self.edits():
            self.drain(0.01)
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the editor did not take the line; output {self.output!r}")

    def drain(self, wait):
        """Reads what the program has written to the terminal, waiting up to `wait` s."""
        while select.select([self.master], [], [], wait)[0]:
            self.output += os.read(self.master, 65536)
            wait = 0

    def type(self, keys, timeout=20.0):
        """Writes the keys in small pieces, reading the terminal meanwhile so that neither way
        fills up."""
        deadline = time.monotonic() + timeout
        while keys:
            if time.monotonic() > deadline:
                raise AssertionError(f"could not type {keys[:40]!r}...")
            readable, writable, _ = select.select([self.master], [self.master], [], 0.1)
            if readable:
                self.output += os.read(self.master, 65536)
            if writable:
                keys = keys[os.write(self.master, keys[:64]):]

    def wait_for_output(self, wanted, start, timeout=20.0):
        """Waits until the terminal has shown `wanted` after position `start`; returns where it
        ends. Fails as soon as the program has ended without showing it."""
        deadline = time.monotonic() + timeout
        while wanted not in self.output[start:]:
            ended = self.proc.poll() is not None
            self.drain(0.1)  # after an end, all that it wrote
            if wanted in self.output[start:]:
                break
            if ended or time.monotonic() > deadline:
                why = "the program ended" if ended else "timed out"
                raise AssertionError(f"{why}: wanted {wanted!r}, terminal shows "
                                     f"{self.output[start:]!r}")
        return self.output.index(wanted, start) + len(wanted)

    def wait_for_confirmation(self, count, start, sent=sent_utf8):
        """Waits for the next confirmation after position `start`, whatever its count, so that a
        wrong count fails as soon as it shows; returns where it ends. The terminal turns each
        line feed into CR LF."""
        end = self.wait_for_output(sent(0)[1:-1] + b"\r\n", start)
        expected = sent(count)[:-1] + b"\r\n"
        if not self.output[:end].endswith(expected):
            raise AssertionError(f"wanted {expected!r}, terminal shows {self.output[start:end]!r}")
        return end

    def finish(self, timeout=20.0):
        """Waits for the end; returns the exit status and standard error. Called in a finally
        clause while a failure is on its way, it ends the program at once instead: the test has
        failed already, and the program may be waiting for keys that will not come."""
        stderr = b""
        try:
            if sys.exc_info()[0] is None:
                self.proc.wait(timeout=timeout)
                stderr = self.proc.stderr.read()
        finally:
            end_process(self.proc)
            self.drain(0)
            os.close(self.master)
            os.close(self.slave)
        return self.proc.returncode, stderr


def type_lines(test, env, steps, last_key, sent=sent_utf8):
    """Types each step's keys once the editor waits, and checks that the step's payloads come
    out as datagrams, each confirmed on the terminal; then types `last_key`, which ends the run.
    Returns the terminal's bytes from the last confirmation on."""
    with group_peer() as peer:
        terminal = TerminalSender(env)
        at = 0
        try:
            for keys, payloads in steps:
                terminal.wait_for_editor()
                terminal.type(keys)
                for payload in payloads:
                    at = terminal.wait_for_confirmation(len(payload), at, sent)
                test.assertEqual([data for data, _, _, _ in datagrams(peer, len(payloads))],
                                 payloads)
            terminal.wait_for_editor()
            terminal.type(last_key)
        finally:
            status, stderr = terminal.finish()
        test.assertEqual((status, stderr), (0, b""))
        test.assertEqual(receive_until_marker(peer), [])
        return terminal.output[at:]


class SessionTest(unittest.TestCase):
    def test_scripted_session(self):
        with group_receiver(ttl=True) as peer:
            done = run_sender(b"hello\nab\n\n")
            got = receive_until_marker(peer)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.stdout,
                         PROMPT_UTF8 + sent_utf8(5) + PROMPT_UTF8 + sent_utf8(2) + PROMPT_UTF8)
        self.assertEqual([(data, ttl) for data, _, ttl in got], [(b"hello", 2), (b"ab", 2)])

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
            QUELLIS: [b"[-h | --help]", b"(Ctrl-D)", b"0 when", b"1 when", b"2 for", b"255 when",
                      b"quellis(1)"],
            ORVANE: [b"[-h | --help]", b"[-b | --escape]", b"(Ctrl-C)", b"2 for", b"255 when",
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
        ("511 bytes", A511 + b"\nafter\n", [A511, b"after"]),
        ("512 bytes, then the next line", A512 + b"\nafter\n", [A512, b"after"]),
        ("512 bytes, then an empty line", A512 + b"\n\nafter\n", [A512, b"after"]),
        ("513 bytes go as 512 and 1", A512 + b"z\nafter\n", [A512, b"z", b"after"]),
        ("1024 bytes, then the next line", A1024 + b"\nafter\n",
         [A1024[:512], A1024[512:], b"after"]),
        ("1500 bytes of every value in three pieces", LONG + b"\nafter\n",
         [LONG[:512], LONG[512:1024], LONG[1024:], b"after"]),
        ("empty line at once", b"\nafter\n", [b"after"]),
        ("end of input at once", b"", []),
        ("no final line feed", b"one\ntwo", [b"one", b"two"]),
        ("NUL inside a line: sent up to it", b"ab\0cd\nnext\n", [b"ab", b"next"]),
        ("NUL first: an empty line", b"\0ab\nnext\n", [b"next"]),
        # A later piece whose text is empty is no empty line: nothing of it goes, and no prompt.
        ("NUL first in a later piece: passed over", A512 + b"\0abc\nnext\n", [A512, b"next"]),
        ("NUL first in a third piece", A1024 + b"\0x\nnext\n",
         [A1024[:512], A1024[512:], b"next"]),
        ("NUL first on the line after a full piece", A512 + b"\n\0abc\nnext\n", [A512, b"next"]),
        # A piece ends before the character that its 512th byte would split.
        ("a 2-byte character across byte 512", b"a" * 511 + E_ACUTE + b"\nafter\n",
         [b"a" * 511, E_ACUTE, b"after"]),
        ("a 3-byte character across byte 512", b"a" * 510 + GA + b"\nafter\n",
         [b"a" * 510, GA, b"after"]),
        ("a 4-byte character across byte 512", b"a" * 509 + SMILE + b"\nafter\n",
         [b"a" * 509, SMILE, b"after"]),
        ("a character ending at byte 512: its line end closes the piece",
         b"a" * 509 + GA + b"\nafter\n", [b"a" * 509 + GA, b"after"]),
        ("a piece cut short is not full: the empty line after it is one",
         b"a" * 510 + GA + b"\n\nafter\n", [b"a" * 510, GA, b"after"]),
        # A line of at most 512 bytes is one datagram, whatever its last bytes.
        ("512 bytes ending in a lead byte, then the line end", A511 + b"\xea\nafter\n",
         [A511 + b"\xea", b"after"]),
        ("512 bytes ending in a lead byte, then CR LF", A511 + b"\xea\r\n", [A511 + b"\xea"]),
        ("512 bytes ending in a lead byte, then the end of input", A511 + b"\xea",
         [A511 + b"\xea"]),
        ("200 Korean letters in UTF-8", GA * 200 + b"\nafter\n", [GA * 170, GA * 30, b"after"]),
        ("CP949 with a lead byte as byte 512", b"a" + GA949 * 300 + b"\r\nafter\n",
         [b"a" + GA949 * 255, GA949 * 45, b"after"]),
        ("bytes of neither set are cut at 512", b"\xff" * 600 + b"\nafter\n",
         [b"\xff" * 512, b"\xff" * 88, b"after"]),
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
         b"\xff\xfe" + ("가" * 300 + "\n").encode("utf-16-le"), [GA * 170, GA * 130]),
        ("UTF-16: a lone surrogate is sent as the replacement character",
         b"\xff\xfe\x00\xd8" + "x\n".encode("utf-16-le"), ["\ufffdx".encode()]),
        ("511 bytes and CR LF: one datagram, then on", A511 + b"\r\nafter\r\n", [A511, b"after"]),
        ("512 bytes and CR LF, then the next line", A512 + b"\r\nafter\n", [A512, b"after"]),
        ("1024 bytes and CR LF, then the next line", A1024 + b"\r\nafter\r\n",
         [A1024[:512], A1024[512:], b"after"]),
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
                    # Every datagram goes to the group with TTL 2, from one socket of this host.
                    self.assertEqual({(ttl, to) for _, _, ttl, to in got},
                                     {(2, GROUP)} if got else set())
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


class FailureTest(unittest.TestCase):
    """A failed send is printed and passed over; a failed set-up ends the sender at once."""

    def setUp(self):
        if FAIL_SYSCALL is None:
            self.skipTest("FAIL_SYSCALL is not set (run through ctest)")

    def fail_call(self, call, code):
        return [FAIL_SYSCALL, call, str(code), QUELLIS]

    def test_failed_send_prints_a_line_and_goes_on(self):
        cases = [
            ("no multicast route", [IN_NETNS, "--no-route", QUELLIS], b"Network is unreachable"),
            ("no buffer space", self.fail_call("sendto", 105), b"No buffer space available"),
            ("a code without a system text", self.fail_call("sendto", 4000), b"Unknown error 4000"),
        ]
        with group_peer() as peer:
            for name, argv, text in cases:
                with self.subTest(name):
                    done = subprocess.run(argv, input=b"one\n" + A512 + b"z\nlast",
                                          capture_output=True, timeout=20, env=c_locale_env())
                    if done.returncode == 77:
                        self.skipTest(done.stderr.decode())
                    # The run goes on to its end, and its status tells that sends failed.
                    self.assertEqual((done.returncode, without_join_line(done.stderr)), (1, b""))
                    failed = b"[sendto()] " + text + b"\n"
                    self.assertEqual(done.stdout, PROMPT_UTF8 + (failed + PROMPT_UTF8) * 4)
                    self.assertEqual(receive_until_marker(peer), [])

    def test_set_up_failure_ends_with_255_and_one_line(self):
        cases = [
            ("socket", 24, "quellis: socket(): Too many open files\n"),
            ("socket", 97, "quellis: socket(): Address family not supported by protocol\n"),
            ("setsockopt", 22, "quellis: setsockopt(): Invalid argument\n"),
            ("setsockopt", 4000, "quellis: setsockopt(): Unknown error 4000\n"),
        ]
        for call, code, line in cases:
            with self.subTest(call=call, code=code):
                # Standard input stays open and silent: the sender must end without reading it.
                read_end, write_end = os.pipe()
                try:
                    proc = subprocess.Popen(self.fail_call(call, code), stdin=read_end,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            env=c_locale_env())
                    os.close(read_end)
                    try:
                        stdout, stderr = proc.communicate(timeout=20)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                            proc.communicate(timeout=5)
                finally:
                    os.close(write_end)
                if proc.returncode == 77:
                    self.skipTest(stderr.decode())
                self.assertEqual((proc.returncode, stdout, stderr), (255, b"", line.encode()))


class LocaleTest(unittest.TestCase):
    """The Korean texts in CP949 where the locale's character set is CP949 or EUC-KR, else UTF-8."""

    @classmethod
    def setUpClass(cls):
        # Locales of our own in a private directory (LOCPATH): nothing is installed system-wide.
        cls.locales = tempfile.mkdtemp(prefix="quellis-locales-")
        if shutil.which("localedef") is None:
            raise unittest.SkipTest("localedef is missing (Debian package locales)")
        # Also EUC-KR's and CP949's character maps under the other names that systems give
        # these codesets (the BSDs' and macOS's eucKR...): the programs see only the codeset's
        # name, which is the map's own.
        # (glibc takes a locale only where its name's codeset is the map's, but for case and
        # punctuation: each is named for its codeset.)
        for codeset in ("eucKR", "euc_kr", "Uhc"):
            source = "CP949" if codeset == "Uhc" else "EUC-KR"
            if not os.path.exists(f"/usr/share/i18n/charmaps/{source}.gz"):
                raise unittest.SkipTest(f"no {source} character map (Debian package locales)")
            with gzip.open(f"/usr/share/i18n/charmaps/{source}.gz", "rt") as f:
                charmap = f.read().replace(f"<code_set_name> {source}\n",
                                           f"<code_set_name> {codeset}\n", 1)
            with open(os.path.join(cls.locales, codeset), "w") as f:
                f.write(charmap)
        for name, charmap in (("ko_KR.cp949", "CP949"), ("ko_KR.euckr", "EUC-KR"),
                              ("ko_KR.utf8", "UTF-8"), ("ko_KR.eucKR", "eucKR"),
                              ("ko_KR.euc_kr", "euc_kr"), ("ko_KR.Uhc", "Uhc")):
            if os.path.exists(os.path.join(cls.locales, charmap)):
                charmap = os.path.join(cls.locales, charmap)
            made = subprocess.run(["localedef", "-i", "ko_KR", "-f", charmap,
                                   os.path.join(cls.locales, name)],
                                  capture_output=True, timeout=120)
            if made.returncode != 0:
                raise unittest.SkipTest(f"localedef {name}: {made.stderr.decode(errors='replace')}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)

    def test_texts_follow_the_character_set(self):
        cp949 = (PROMPT_CP949, sent_cp949)
        utf8 = (PROMPT_UTF8, sent_utf8)
        cases = [
            ({"LC_ALL": "ko_KR.CP949"}, cp949),
            ({"LANG": "ko_KR.cp949"}, cp949),
            ({"LC_CTYPE": "ko_KR.EUC-KR"}, cp949),
            ({"LANG": "ko_KR.euckr"}, cp949),
            ({"LANG": "ko_KR.eucKR"}, cp949),  # the codeset as the BSDs and macOS name it
            ({"LANG": "ko_KR.euc_kr"}, cp949),
            ({"LANG": "ko_KR.Uhc"}, cp949),
            ({"LANG": "ko_KR.UTF-8"}, utf8),
            ({"LANG": "ko_KR.CP949", "LC_ALL": "C"}, utf8),
            ({"LANG": "ko_KR.CP949", "LC_CTYPE": "ko_KR.utf8"}, utf8),
            ({"LANG": "xx_XX.CP949"}, utf8),  # no such locale: the C locale
            ({}, utf8),
        ]
        # The same Korean word typed in CP949 and in UTF-8: either goes out as it was typed.
        word_cp949, word_utf8 = "안녕".encode("cp949"), "안녕".encode("utf-8")
        with group_peer() as peer:
            for settings, (prompt, sent) in cases:
                with self.subTest(**settings):
                    env = c_locale_env(LOCPATH=self.locales, **settings)
                    done = run_sender(word_cp949 + b"\n" + word_utf8 + b"\r\n", env=env)
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual(done.stdout, session([4, 6], prompt, sent))
                    self.assertEqual([data for data, _, _, _ in datagrams(peer, 2)],
                                     [word_cp949, word_utf8])

    def test_pieces_end_between_characters_whatever_the_locale(self):
        # The bytes tell the character set, not the locale: a CP949 line in a UTF-8 locale and a
        # UTF-8 line in a CP949 one are cut as in their own.
        utf8_line, cp949_line = GA * 200, b"a" + GA949 * 300
        cases = [
            ({"LC_ALL": "ko_KR.utf8"}, (PROMPT_UTF8, sent_utf8)),
            ({"LC_ALL": "C.UTF-8"}, (PROMPT_UTF8, sent_utf8)),
            ({"LC_ALL": "ko_KR.CP949"}, (PROMPT_CP949, sent_cp949)),
        ]
        payloads = [GA * 170, GA * 30, b"a" + GA949 * 255, GA949 * 45]
        with group_peer() as peer:
            for settings, (prompt, sent) in cases:
                with self.subTest(**settings):
                    env = c_locale_env(LOCPATH=self.locales, **settings)
                    done = run_sender(utf8_line + b"\n" + cp949_line + b"\r\n", env=env)
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual(done.stdout,
                                     session([len(p) for p in payloads], prompt, sent))
                    self.assertEqual([data for data, _, _, _ in datagrams(peer, 4)], payloads)

    def test_exact_cp949_bytes(self):
        # The texts written out byte by byte, apart from any codec.
        env = c_locale_env(LOCPATH=self.locales, LC_ALL="ko_KR.CP949")
        done = run_sender(b"hello\n", env=env)
        self.assertEqual(done.stdout,
                         b"\n[\xba\xb8\xb3\xbe \xb5\xa5\xc0\xcc\xc5\xcd]"
                         b"5 \xb9\xd9\xc0\xcc\xc6\xae\xb8\xa6 "
                         b"\xba\xb8\xb3\xc2\xbd\xc0\xb4\xcf\xb4\xd9.\n"
                         b"\n[\xba\xb8\xb3\xbe \xb5\xa5\xc0\xcc\xc5\xcd]")


    def test_utf16_input_in_the_locales_set(self):
        # UTF-16 input goes out in the character set of the locale: what CP949 lacks as '?'.
        cp949_lines = [line.encode("cp949", errors="replace") for line in UTF16_TEXT if line]
        cases = [
            ({"LC_ALL": "ko_KR.CP949"}, cp949_lines),
            ({"LANG": "ko_KR.euckr"}, cp949_lines),
            ({"LANG": "ko_KR.utf8"}, UTF16_LINES_UTF8),
        ]
        with group_peer() as peer:
            for settings, payloads in cases:
                with self.subTest(**settings):
                    done = run_sender(UTF16_FILE, env=c_locale_env(LOCPATH=self.locales, **settings))
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual([data for data, _, _, _ in datagrams(peer, 2)], payloads)

    def test_editor_keeps_bytes_the_locale_cannot_read(self):
        # Typed with the line editor, a byte that is no character of the locale's set is sent
        # as it was typed, not dropped: 0xE9 alone in UTF-8, CP949's 똠 (8C 63) in EUC-KR.
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)
        ttam = "똠".encode("cp949")
        cases = [
            ({"LC_ALL": "C.UTF-8"}, b"a\xe9b", sent_utf8),
            ({"LC_ALL": "C.UTF-8"}, b"\xe9" + "가".encode() + b"\xff", sent_utf8),
            ({"LANG": "ko_KR.euckr"}, ttam, sent_cp949),
            ({"LANG": "ko_KR.euckr"}, ttam + "안".encode("euc-kr") + b"\x80", sent_cp949),
        ]
        for settings, keys, sent in cases:
            with self.subTest(keys=keys, **settings):
                env = c_locale_env(LOCPATH=self.locales, TERM="xterm", **settings)
                # Moved over and recalled, the bytes stay as typed.
                type_lines(self, env, [(keys + ENTER, [keys]), (LEFT + UP + ENTER, [keys])],
                           CTRL_D, sent)

    def test_edited_at_a_terminal(self):
        # The editor moves and erases by character in the locale's character set, and the line
        # goes out in that character set.
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)
        cases = [
            ({"LC_ALL": "ko_KR.CP949"}, "cp949", sent_cp949),
            ({"LANG": "ko_KR.euckr"}, "euc-kr", sent_cp949),
            ({"LANG": "ko_KR.utf8"}, "utf-8", sent_utf8),
        ]
        for settings, codec, sent in cases:
            # A long line's pieces end between characters of the set it is typed in: after
            # "a" and 170 letters of 3 bytes, or 255 of 2.
            long_line = ("a" + "가" * 300).encode(codec)
            keys = [
                ("안녕".encode(codec) + LEFT + b"X" + ENTER, ["안X녕".encode(codec)]),
                ("안녕하세요".encode(codec) + BACKSPACE + LEFT + BACKSPACE + ENTER,
                 ["안녕세".encode(codec)]),
                (UP + HOME + DELETE + ENTER, ["녕세".encode(codec)]),
                (long_line + ENTER, [long_line[:511], long_line[511:]]),
            ]
            with self.subTest(**settings):
                env = c_locale_env(LOCPATH=self.locales, TERM="xterm", **settings)
                type_lines(self, env, keys, CTRL_D, sent)


class PipeDriverTest(unittest.TestCase):
    """A program drives quellis through pipes: it writes a line only once the prompt is there."""

    def start(self, argv):
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=c_locale_env())
        self.addCleanup(end_process, proc)
        return proc

    def expect_silence(self, proc):
        """Once the sender has taken all the input and waits for more, it has written nothing."""
        wait_for_input_read(proc)
        ready = select.select([proc.stdout.fileno()], [], [], 0)[0]
        self.assertEqual(os.read(proc.stdout.fileno(), 4096) if ready else b"", b"")

    def write(self, proc, data):
        proc.stdin.write(data)
        proc.stdin.flush()

    def test_each_prompt_comes_before_the_wait(self):
        with group_peer() as peer:
            peer.settimeout(10)
            proc = self.start([QUELLIS])
            read_exactly(proc.stdout, PROMPT_UTF8)
            # line written, then what must be out before the next line is written, then datagrams
            steps = [
                (b"hello\n", sent_utf8(5) + PROMPT_UTF8, [b"hello"]),
                (b"a\rb", b"", []),  # no line end yet: nothing to say
                (b"\r", b"", []),     # a CR may still start a CR LF
                (b"\n", sent_utf8(3) + PROMPT_UTF8, [b"a\rb"]),
                (A512 + b"z\n", sent_utf8(512) + PROMPT_UTF8 + sent_utf8(1) + PROMPT_UTF8,
                 [A512, b"z"]),
                (A511 + b"\r\n", sent_utf8(511) + PROMPT_UTF8, [A511]),
                (b"x\ny\n", (sent_utf8(1) + PROMPT_UTF8) * 2, [b"x", b"y"]),
            ]
            for line, output, payloads in steps:
                with self.subTest(line=line[:20]):
                    self.write(proc, line)
                    if output:
                        read_exactly(proc.stdout, output)
                    else:
                        self.expect_silence(proc)
                    self.assertEqual([peer.recv(1024) for _ in payloads], payloads)
            # From a pipe an empty line is passed over, without a word; the pipe's end ends it.
            self.write(proc, b"\n\r\n")
            self.expect_silence(proc)
            proc.stdin.close()
            self.assertEqual(proc.wait(timeout=10), 0)
            self.assertEqual(proc.stdout.read(), b"")
            self.assertEqual(proc.stderr.read(), b"")

    def test_512_byte_line_then_the_next(self):
        # The line feed after a full piece closes the line: the sender waits for the next one.
        with group_peer() as peer:
            peer.settimeout(10)
            proc = self.start([QUELLIS])
            read_exactly(proc.stdout, PROMPT_UTF8)
            self.write(proc, A512 + b"\n")
            read_exactly(proc.stdout, sent_utf8(512) + PROMPT_UTF8)
            self.expect_silence(proc)
            self.write(proc, b"next\n")
            read_exactly(proc.stdout, sent_utf8(4) + PROMPT_UTF8)
            self.assertEqual([peer.recv(1024) for _ in range(2)], [A512, b"next"])
            proc.stdin.close()
            self.assertEqual(proc.wait(timeout=10), 0)

    def test_failed_send_then_prompt(self):
        proc = self.start([IN_NETNS, "--no-route", QUELLIS])
        read_exactly(proc.stdout, PROMPT_UTF8)
        for line in (b"one\n", b"two\n"):
            self.write(proc, line)
            read_exactly(proc.stdout, b"[sendto()] Network is unreachable\n" + PROMPT_UTF8)
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=10), 1)
        self.assertEqual(proc.stdout.read(), b"")



class EditedLineTest(unittest.TestCase):
    """At a terminal each line is edited before it is sent: the keys move and erase within it by
    character, Up and Down bring back the lines sent before. What is sent is read as any input."""

    EDITED = "a" * 700 + "X" + "b" * 600

    # name, then the keys of each line with the payloads sent for it
    CASES = [
        ("Korean text, Left, a letter", [("안녕".encode() + LEFT + b"X" + ENTER, ["안X녕".encode()])]),
        ("Backspace and Left by character",
         [("안녕하세요".encode() + BACKSPACE + LEFT + BACKSPACE + ENTER, ["안녕세".encode()])]),
        ("Home, Delete, End, Backspace, Right",
         [(b"abcd" + HOME + DELETE + END + BACKSPACE + b"Z" + HOME + RIGHT + b"-" + ENTER,
           [b"b-cZ"])]),
        ("a tab and spaces are text", [(b"a\t b" + ENTER, [b"a\t b"])]),
        # Within a line Ctrl-D erases the character under the cursor; only on an empty line is
        # it the end of input.
        ("Ctrl-D within a line erases, at its end does nothing",
         [(b"abc" + LEFT + LEFT + CTRL_D + END + CTRL_D + b"d" + ENTER, [b"acd"])]),
        ("Up then Enter sends the line before again",
         [(b"hello" + ENTER, [b"hello"]), (UP + ENTER, [b"hello"])]),
        ("Up and Down walk the lines sent before",
         [(b"one" + ENTER, [b"one"]), (b"two" + ENTER, [b"two"]),
          (UP + UP + b"!" + ENTER, [b"one!"]), (UP + UP + UP + DOWN + ENTER, [b"two"])]),
        ("a line of 512 bytes, then the next",
         [(b"y" * 512 + ENTER, [b"y" * 512]), (b"next" + ENTER, [b"next"])]),
        ("a long line edited in its middle goes in 512-byte pieces",
         [((EDITED[:700] + EDITED[701:]).encode() + LEFT * 600 + b"X" + ENTER,
           [EDITED[:512].encode(), EDITED[512:1024].encode(), EDITED[1024:].encode()])]),
        ("a long Korean line goes in pieces that end between characters",
         [(GA * 200 + ENTER, [GA * 170, GA * 30])]),
    ]

    def setUp(self):
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)
        # A home with the editor's own start-up file, which the sender must not read (it binds
        # "a" to kill the line): the programs take no configuration, and keep no state.
        self.home = tempfile.mkdtemp(prefix="quellis-home-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        with open(os.path.join(self.home, ".editrc"), "w") as editrc:
            editrc.write("bind a ed-kill-line\n")
        self.env = c_locale_env(TERM="xterm", HOME=self.home,
                                EDITRC=os.path.join(self.home, ".editrc"))

    def test_edited_lines(self):
        # The C locale (typed text taken as UTF-8), a UTF-8 one, and a terminal kind that has no
        # description here, which the editor still edits as a plain ANSI terminal, quietly.
        for settings in ({}, {"LC_ALL": "C.UTF-8"}, {"TERM": "no-such-terminal"}):
            for name, steps in self.CASES:
                with self.subTest(name, **settings):
                    # Ctrl-D on an empty line ends the run; what follows starts on a new line.
                    rest = type_lines(self, dict(self.env, **settings), steps, CTRL_D)
                    self.assertTrue(shown(rest).endswith(b"\r\n"), rest)
        self.assertEqual(os.listdir(self.home), [".editrc"])  # no history written

    def test_ends(self):
        cases = [
            ("Ctrl-D at once", [], CTRL_D),
            ("an empty line at once", [], ENTER),
            ("an empty line after a line", [(b"hi" + ENTER, [b"hi"])], ENTER),
        ]
        for name, steps, last_key in cases:
            with self.subTest(name):
                rest = type_lines(self, self.env, steps, last_key)
                self.assertTrue(shown(rest).endswith(b"\r\n"), rest)

    def test_interrupt_ends_it_and_leaves_the_terminal_as_it_was(self):
        # The interrupt key ends the sender by its signal, as at a terminal without the editor,
        # and the terminal is back in the mode it had, with its line mode and echo.
        terminal = TerminalSender(self.env)
        before = terminal.before
        try:
            terminal.wait_for_editor()
            terminal.type(b"abc" + CTRL_C)
            status = terminal.proc.wait(timeout=20)
            after = termios.tcgetattr(terminal.slave)
        finally:
            terminal.finish()
        self.assertEqual(status, -signal.SIGINT)
        self.assertEqual(after, before)

    def test_not_both_terminals_read_as_before(self):
        # Either stream on a pipe: the terminal keeps its line mode, and the keys, as it passes
        # them on, are sent as they are.
        keys = "안녕".encode() + LEFT + b"X"
        for name, stdin_pipe, stdout_pipe in (("output to a pipe", False, True),
                                              ("input from a pipe", True, False)):
            with self.subTest(name), group_peer() as peer:
                terminal = TerminalSender(self.env, stdin_pipe, stdout_pipe)
                try:
                    if stdin_pipe:
                        terminal.proc.stdin.write(keys + b"\n")
                        terminal.proc.stdin.close()
                    else:
                        terminal.type(keys + ENTER + CTRL_D)
                    self.assertEqual([data for data, _, _, _ in datagrams(peer, 1)], [keys])
                    self.assertFalse(terminal.edits())
                finally:
                    status, stderr = terminal.finish()
                self.assertEqual((status, stderr), (0, b""))


def shell_gets(slave):
    """What a shell would read from the terminal after the sender: every byte queued for its
    reader, line ended or not (the terminal out of its line mode for the look)."""
    mode = termios.tcgetattr(slave)
    raw = list(mode)
    raw[3] &= ~termios.ICANON
    raw[6] = list(raw[6])
    raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
    termios.tcsetattr(slave, termios.TCSANOW, raw)
    try:
        got = b""
        while True:
            chunk = os.read(slave, 4096)  # VMIN 0: returns at once, empty when nothing is there
            if not chunk:
                return got
            got += chunk
    finally:
        termios.tcsetattr(slave, termios.TCSANOW, mode)


class PasteTest(unittest.TestCase):
    """A paste at a terminal: a line, an empty line, and a command for the shell. What the
    sender does not send must not reach the shell that started it."""

    PASTE_LINES = [b"hello", b"", b"echo PWNED > f"]

    @staticmethod
    def paste_at_the_prompt(env, keys):
        """keys written into the terminal once the sender reads its first line (in the editor
        where TERM is xterm); then the sender's status, what a shell would read after it, and
        the sender's standard error."""
        terminal = TerminalSender(env)
        try:
            if env.get("TERM") == "xterm":
                terminal.wait_for_editor()
            else:
                terminal.wait_for_output(PROMPT_UTF8.replace(b"\n", b"\r\n"), 0)
            os.write(terminal.master, keys)
            terminal.proc.wait(timeout=20)
            left = shell_gets(terminal.slave)
        finally:
            status, stderr = terminal.finish()
        return status, left, stderr

    def test_what_follows_the_end_is_discarded(self):
        # The empty line ends the run, as typed; the line after it is dropped, and counted. So
        # it goes without the editor, and with it where the terminal does not mark the paste.
        paste = b"\r".join(self.PASTE_LINES) + b"\r"  # a terminal pastes a line break as CR
        no_term = c_locale_env()
        no_term.pop("TERM", None)
        envs = [c_locale_env(TERM="dumb"), no_term]
        if not line_editor_missing():
            envs.append(c_locale_env(TERM="xterm"))
        for env in envs:
            with self.subTest(TERM=env.get("TERM")), group_peer() as peer:
                status, left, stderr = self.paste_at_the_prompt(env, paste)
                self.assertEqual((status, left), (0, b""))
                self.assertEqual(stderr, b"quellis: 15 bytes typed ahead were not sent\n")
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 1)], [b"hello"])

    def test_a_line_not_ended_is_counted_too(self):
        status, left, stderr = self.paste_at_the_prompt(c_locale_env(TERM="dumb"),
                                                        b"\nrm -rf x")
        self.assertEqual((status, left), (0, b""))
        self.assertEqual(stderr, b"quellis: 8 bytes typed ahead were not sent\n")

    def test_with_the_editor_each_pasted_line_is_sent(self):
        # A bracketed paste (the editor asks the terminal for it while it reads) sends each line,
        # passes over the empty one and does not end the run; what stands after the last line
        # end stays in the line being edited.
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)
        with group_peer() as peer:
            terminal = TerminalSender(c_locale_env(TERM="xterm"))
            try:
                terminal.wait_for_editor()
                terminal.type(b"> " + b"\x1b[200~" + b"\r".join(self.PASTE_LINES) + b"\r" +
                              "안녕".encode() + b"\x1b[201~")
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 2)],
                                 [b"> hello", b"echo PWNED > f"])
                terminal.wait_for_editor()
                terminal.type(b"!" + ENTER)
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 1)],
                                 ["안녕!".encode()])
                terminal.wait_for_editor()
                terminal.type(CTRL_D)
                terminal.proc.wait(timeout=20)
                left = shell_gets(terminal.slave)
                after = termios.tcgetattr(terminal.slave)
            finally:
                status, stderr = terminal.finish()
            self.assertEqual((status, stderr, left), (0, b"", b""))
            self.assertEqual(after, terminal.before)
            # Bracketed paste on while a line is read, and off again before the sender ends.
            self.assertIn(b"\x1b[?2004h", terminal.output)
            self.assertTrue(terminal.output.rstrip(b"\r\n").endswith(b"\x1b[?2004l"),
                            terminal.output[-40:])


def process_state(pid):
    """The state letter of a process: R running, S sleeping, T stopped, Z ended..."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def child_of(pid):
    """The one child process of pid, once it has started."""
    children = []

    def started():
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children[:] = [int(c) for c in f.read().split()]
        return len(children) == 1
    wait_until(started, what=f"a child of process {pid}")
    return children[0]


class RecalledLineTest(unittest.TestCase):
    """A line brought back with Up is sent byte for byte as it was typed, spaces at its end too."""

    def test_recalled_line_keeps_its_spaces(self):
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)
        steps = [
            (b"a b " + ENTER, [b"a b "]),
            (UP + ENTER, [b"a b "]),
            (b" " + ENTER, [b" "]),
            (UP + ENTER, [b" "]),  # not an empty line: the sender goes on
            (UP + UP + ENTER, [b"a b "]),
            (b"x\t " + ENTER + UP + b"y" + ENTER, [b"x\t ", b"x\t y"]),
        ]
        type_lines(self, c_locale_env(TERM="xterm"), steps, CTRL_D)


class EditorSignalTest(unittest.TestCase):
    """Signals that come while the editor waits for a line: the terminal is put back as it was,
    and only the sender is touched, as at a terminal without the editor. The sender runs in a
    script (sh -c), in the script's process group, as a script would run it."""

    SCRIPT = ["sh", "-c", 'ulimit -c 0; "$0"; echo "rc=$?"', QUELLIS]  # no core file

    def setUp(self):
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)
        self.env = c_locale_env(TERM="xterm")

    def test_ending_signal_ends_the_sender_alone(self):
        # SIGQUIT too (Ctrl-\), whose default action would leave the terminal in the editor's
        # mode.
        for signo in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=signo.name):
                terminal = TerminalSender(self.env, argv=self.SCRIPT)
                try:
                    terminal.wait_for_editor()
                    terminal.type(b"typed, not sent")
                    os.kill(child_of(terminal.proc.pid), signo)
                    # The script goes on after the sender, which ended by the signal.
                    terminal.wait_for_output(b"rc=%d" % (128 + signo), 0)
                    status = terminal.proc.wait(timeout=20)
                    after = termios.tcgetattr(terminal.slave)
                finally:
                    terminal.finish()
                self.assertEqual(status, 0)
                self.assertEqual(after, terminal.before)

    @unittest.skipIf(os.environ.get("MEMCHECK") == "1",
                     "valgrind does not stop a program that raises SIGTSTP with its default "
                     "action, as the editor does once it has put the terminal back")
    def test_stopped_and_continued(self):
        # Ctrl-Z's signal stops the sender with the terminal put back; the shell's fg continues
        # it, and the editor takes the terminal again and draws the line anew. The script runs
        # the sender as a job of its own (sh -m), as an interactive shell does.
        script = ["sh", "-m", "-c", '"$0"; echo "stopped=$?"; read x; fg; echo "rc=$?"', QUELLIS]
        with group_peer() as peer:
            terminal = TerminalSender(self.env, argv=script)
            try:
                terminal.wait_for_editor()
                terminal.type(b"abc")
                terminal.wait_for_output(b"abc", 0)
                sender = child_of(terminal.proc.pid)
                os.kill(sender, signal.SIGTSTP)
                at = terminal.wait_for_output(b"stopped=%d" % (128 + signal.SIGTSTP), 0)
                # The shell reads a line meanwhile, in the terminal's own mode.
                self.assertEqual(process_state(sender), "T")
                self.assertEqual(termios.tcgetattr(terminal.slave), terminal.before)
                terminal.type(b"\r")
                terminal.wait_for_editor()
                terminal.wait_for_output(b"abc", at)
                terminal.type(b"d" + ENTER)
                terminal.wait_for_confirmation(4, at)
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 1)], [b"abcd"])
                terminal.wait_for_editor()
                terminal.type(CTRL_D)
                terminal.wait_for_output(b"rc=0", at)
                status = terminal.proc.wait(timeout=20)
                after = termios.tcgetattr(terminal.slave)
            finally:
                terminal.finish()
            self.assertEqual((status, after), (0, terminal.before))

    def test_resized_terminal_is_redrawn(self):
        with group_peer() as peer:
            terminal = TerminalSender(self.env)
            try:
                terminal.wait_for_editor()
                terminal.type(b"abc")
                terminal.wait_for_output(b"abc", 0)
                at = len(terminal.output)
                fcntl.ioctl(terminal.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
                os.kill(terminal.proc.pid, signal.SIGWINCH)
                # The editor draws the line again, and goes on editing it.
                terminal.wait_for_output(b"abc", at)
                terminal.type(b"d" + ENTER)
                terminal.wait_for_confirmation(4, at)
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 1)], [b"abcd"])
                terminal.wait_for_editor()
                terminal.type(CTRL_D)
            finally:
                status, stderr = terminal.finish()
            self.assertEqual((status, stderr), (0, b""))


class NonBlockingInputTest(unittest.TestCase):
    """Another program has made standard input non-blocking: a read that finds nothing yet waits
    for the input, as a blocking one does, rather than taking it for its end."""

    def test_lines_written_slowly(self):
        read_end, write_end = os.pipe()
        fcntl.fcntl(read_end, fcntl.F_SETFL, fcntl.fcntl(read_end, fcntl.F_GETFL) | os.O_NONBLOCK)
        try:
            proc = subprocess.Popen([QUELLIS], stdin=read_end, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=c_locale_env())
        finally:
            os.close(read_end)
        try:
            with group_peer() as peer:
                read_exactly(proc.stdout, PROMPT_UTF8)
                for line in (b"one", b"two", b"three"):
                    # Written only once the sender waits for it (or has ended, wrongly).
                    wait_until(lambda: process_state(proc.pid) in "SZ",
                               what="the sender to wait for input")
                    os.write(write_end, line + b"\n")
                    read_exactly(proc.stdout, sent_utf8(len(line)) + PROMPT_UTF8)
                os.close(write_end)
                write_end = None
                self.assertEqual(proc.wait(timeout=10), 0)
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 3)],
                                 [b"one", b"two", b"three"])
            self.assertEqual(proc.stderr.read(), b"")
        finally:
            if write_end is not None:
                os.close(write_end)
            end_process(proc)


class LostOutputTest(unittest.TestCase):
    """The confirmations are a report, the datagrams the job: when nobody reads the report any
    more, or it cannot be written, every line is still sent, and the status tells whether every
    send went out."""

    LINES = [b"one", b"two", b"three", b"four"]

    def test_reader_gone(self):
        # As "quellis | head -c 1", with each line written once the one before has gone out.
        proc = subprocess.Popen([QUELLIS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=c_locale_env())
        try:
            with group_peer() as peer:
                peer.settimeout(10)
                self.assertEqual(os.read(proc.stdout.fileno(), 1), PROMPT_UTF8[:1])
                proc.stdout.close()
                for line in self.LINES:
                    proc.stdin.write(line + b"\n")
                    proc.stdin.flush()
                    self.assertEqual(peer.recv(1024), line)
                proc.stdin.close()
                self.assertEqual(proc.wait(timeout=10), 0)
            self.assertEqual(proc.stderr.read(), b"")
        finally:
            end_process(proc)

    def test_output_fails(self):
        cases = [
            ("a full disk", [QUELLIS], 0),
            ("a failed send too", [IN_NETNS, "--no-route", QUELLIS], 1),
        ]
        for name, argv, status in cases:
            with self.subTest(name), group_peer() as peer, open("/dev/full", "wb") as full:
                done = subprocess.run(argv, input=b"\n".join(self.LINES) + b"\n", stdout=full,
                                      stderr=subprocess.PIPE, timeout=20, env=c_locale_env())
                self.assertEqual((done.returncode, without_join_line(done.stderr)), (status, b""))
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 4 if status == 0 else 0,
                                                                    quiet=0.2)],
                                 self.LINES if status == 0 else [])


class TerminalTest(unittest.TestCase):
    """quellis typed into on a terminal, which echoes Enter as a line break but not Ctrl-D: the
    sender puts in the line breaks that Ctrl-D leaves out, so that no confirmation and no shell
    prompt starts in the middle of a line. Through a pipe the same input gives the same bytes as
    ever (the table above). The terminal here cannot move its cursor (TERM dumb, or none), so it
    keeps its own line mode: no line editor (EditedLineTest has it)."""

    def test_ctrl_d_leaves_no_line_unended(self):
        prompt = PROMPT_UTF8.replace(b"\n", b"\r\n")  # the terminal ends lines in CR LF

        def sent(count):  # a confirmation, then the next prompt
            return sent_utf8(count).replace(b"\n", b"\r\n") + prompt

        # keys typed, then what the terminal shows (its echo and the sender's output), in turn;
        # after the last step the sender has ended with status 0
        cases = [
            ("Ctrl-D after the prompt", [(b"\x04", b"\r\n")]),
            ("a line, then Ctrl-D", [(b"hello\n", b"hello\r\n" + sent(5)), (b"\x04", b"\r\n")]),
            ("a line ended with Ctrl-D twice", [(b"ab\x04", b"ab"),
                                                 (b"\x04", b"\r\n" + sent(2) + b"\r\n")]),
            ("Ctrl-D within a line, then Enter", [(b"ab\x04", b"ab"),
                                                   (b"cd\n", b"cd\r\n" + sent(4)),
                                                   (b"\n", b"\r\n")]),
            # The first piece's confirmation after the text typed; the next piece comes at
            # once, after its prompt.
            ("600 bytes, then Ctrl-D twice", [(b"b" * 600 + b"\x04",
                                               b"b" * 600 + b"\r\n" + sent(512)),
                                              (b"\x04", sent(88) + b"\r\n")]),
        ]
        no_term = c_locale_env()
        no_term.pop("TERM", None)
        for (name, steps), env in itertools.product(cases, (c_locale_env(TERM="dumb"), no_term)):
            with self.subTest(name, TERM=env.get("TERM")):
                master, slave = pty.openpty()
                try:
                    proc = subprocess.Popen([QUELLIS], stdin=slave, stdout=slave,
                                            stderr=subprocess.PIPE, env=env)
                finally:
                    os.close(slave)
                try:
                    shown = read_until(master, lambda got: len(got) >= len(prompt))
                    self.assertEqual(shown, prompt)
                    for keys, expected in steps:
                        os.write(master, keys)
                        shown = read_until(master, lambda got: len(got) >= len(expected))
                        self.assertEqual(shown, expected)
                    self.assertEqual(proc.wait(timeout=10), 0)
                    self.assertEqual(proc.stderr.read(), b"")
                finally:
                    end_process(proc)
                    os.close(master)

    def test_shell_prompt_starts_a_line(self):
        # Input from a pipe, output on a terminal: once the sender ends, the shell's prompt
        # comes after a line break, not after the sender's own prompt.
        prompt = PROMPT_UTF8.replace(b"\n", b"\r\n")
        for stdin in (b"", "안녕\n".encode()):
            with self.subTest(stdin=stdin):
                terminal = TerminalSender(c_locale_env(TERM="dumb"), stdin_pipe=True)
                try:
                    terminal.proc.stdin.write(stdin)
                    terminal.proc.stdin.close()
                    terminal.proc.wait(timeout=20)
                finally:
                    status, stderr = terminal.finish()
                self.assertEqual((status, stderr), (0, b""))
                confirmed = sent_utf8(6).replace(b"\n", b"\r\n") + prompt if stdin else b""
                self.assertEqual(terminal.output, prompt + confirmed + b"\r\n")


if __name__ == "__main__":
    main()
