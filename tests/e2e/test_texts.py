"""The programs' own texts and their arguments: an argument they do not take ends them before any
socket is opened, an answer that cannot be written says so, the texts come in the user's language
and the terminal's character set, and orvane --escape gives the terminal's form on any output."""
import os
import pty
import select
import subprocess
import time
import tty
import unittest

from harness import (MESSAGE_MAX, ORVANE, QUELLIS, Orvane, TerminalOrvane, c_locale_env,
                     end_process, group_receiver, korean_locales, main, receive_until_marker,
                     send_from)
from program_texts import columns

FAIL_SYSCALL = os.environ.get("FAIL_SYSCALL")

# A line that quellis would send, were its arguments ignored.
LINE = b"sent only where the arguments were ignored\n"

# Arguments neither program takes, each as a user might mistype a command; the one each error
# must name.
UNKNOWN = [
    (["239.1.1.1", "5000"], "239.1.1.1"),
    (["--port", "9001"], "--port"),
    (["-v"], "-v"),
    (["-x"], "-x"),
    (["--bogus"], "--bogus"),
    (["/?"], "/?"),  # Windows' way of asking for help is no option here
    (["-H"], "-H"),
    (["-help"], "-help"),
    (["--helpme"], "--helpme"),
    (["--help=all"], "--help=all"),
    (["-hv"], "-hv"),
    (["--"], "--"),
    ([""], ""),  # shown as "", and a blank one as " ": visible in quotes
    ([" "], " "),
    (["-x", "--help"], "-x"),  # the first argument decides
    (["x", "--version"], "x"),
]
# Only orvane takes -b: quellis does not, and orvane still refuses what follows it. Short options
# combine, but a letter of the other program's refuses the whole argument.
UNKNOWN_TO_QUELLIS = [(["-b"], "-b"), (["--escape"], "--escape"), (["-qb"], "-qb")]
UNKNOWN_TO_ORVANE = [(["-b", "239.1.1.1"], "239.1.1.1"), (["--escape", "--port", "9001"], "--port"),
                     (["-btq"], "-btq")]


class ArgumentsTest(unittest.TestCase):
    def check_usage_error(self, program, arguments, named, done):
        self.assertEqual((done.returncode, done.stdout), (2, b""), done.stderr)
        # One line, that names the program, the argument and where to learn what there is.
        self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
        self.assertTrue(done.stderr.endswith(b"\n"))
        name = os.path.basename(program).encode()
        self.assertTrue(done.stderr.startswith(name + b': unknown argument: "' + named.encode() + b'"'),
                        done.stderr)
        self.assertIn(name + b" --help", done.stderr)

    def cases(self):
        for program, own in ((QUELLIS, UNKNOWN_TO_QUELLIS), (ORVANE, UNKNOWN_TO_ORVANE)):
            for arguments, named in UNKNOWN + own:
                yield program, arguments, named

    def test_unknown_argument_sends_nothing(self):
        # All at once, each with a line on its standard input, and within one bound: a program
        # that took its arguments for nothing would send the line, or join and never end.
        cases = list(self.cases())
        with group_receiver() as peer:
            runs = []
            try:
                for program, arguments, _ in cases:
                    runs.append(subprocess.Popen([program] + arguments, stdin=subprocess.PIPE,
                                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                                 env=c_locale_env()))
                deadline = time.monotonic() + 30
                outputs = []
                for proc in runs:
                    try:
                        outputs.append(proc.communicate(
                            LINE, timeout=max(deadline - time.monotonic(), 0.1)))
                    except subprocess.TimeoutExpired:
                        outputs.append((b"", b"(still running)"))
            finally:
                for proc in runs:
                    end_process(proc)
            got = receive_until_marker(peer)
        for (program, arguments, named), proc, (stdout, stderr) in zip(cases, runs, outputs):
            with self.subTest(program=os.path.basename(program), arguments=arguments):
                self.check_usage_error(program, arguments, named, subprocess.CompletedProcess(
                    proc.args, proc.returncode, stdout, stderr))
        self.assertEqual(got, [])

    def test_unknown_argument_opens_no_socket(self):
        # With every socket() failing, a program that opened one would end with 255: so nothing
        # was sent and no group joined.
        if FAIL_SYSCALL is None:
            self.skipTest("FAIL_SYSCALL is not set (run through ctest)")
        for program, arguments, named in self.cases():
            with self.subTest(program=os.path.basename(program), arguments=arguments):
                done = subprocess.run([FAIL_SYSCALL, "socket", "24", program] + arguments,
                                      input=LINE, capture_output=True, timeout=20,
                                      env=c_locale_env())
                if done.returncode == 77:
                    self.skipTest(done.stderr.decode())
                self.check_usage_error(program, arguments, named, done)

    def test_options_taken(self):
        # What each program does take still works, in any order with what it takes.
        cases = [
            (QUELLIS, ["--version"], b"quellis 1."),
            (QUELLIS, ["--version", "--bogus"], b"quellis 1."),
            (QUELLIS, ["-h"], b"Usage: quellis "),
            (ORVANE, ["-b", "--help"], b"Usage: orvane "),
            (ORVANE, ["--escape", "-b", "--version"], b"orvane 1."),
        ]
        for program, arguments, start in cases:
            with self.subTest(program=os.path.basename(program), arguments=arguments):
                done = subprocess.run([program] + arguments, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=20, env=c_locale_env())
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertTrue(done.stdout.startswith(start), done.stdout)


class AnswerNotWrittenTest(unittest.TestCase):
    def test_full_output(self):
        # Status 255, not quellis's 1 ("a send failed"), and one line that says why.
        for program in (QUELLIS, ORVANE):
            for option in ("--help", "-h", "--version"):
                with self.subTest(program=os.path.basename(program), option=option):
                    with open("/dev/full", "wb") as full:
                        done = subprocess.run([program, option], stdin=subprocess.DEVNULL,
                                              stdout=full, stderr=subprocess.PIPE, timeout=20,
                                              env=c_locale_env())
                    name = os.path.basename(program)
                    self.assertEqual(done.returncode, 255)
                    self.assertEqual(done.stderr,
                                     f"{name}: {option}: could not write to standard output: "
                                     f"No space left on device\n".encode())

    @unittest.skipIf(os.environ.get("MEMCHECK") == "1",
                     "valgrind gives a program started with standard output closed one of its own")
    def test_closed_output(self):
        done = subprocess.run([QUELLIS, "--version"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=20,
                              env=c_locale_env(), preexec_fn=lambda: os.close(1))
        self.assertEqual(done.returncode, 255)
        self.assertEqual(done.stderr, b"quellis: --version: could not write to standard output: "
                                      b"Bad file descriptor\n")


def on_terminals(runs, timeout=30):
    """Runs programs ((argv, env) each) at once to their end, each with standard output and error
    on a pseudo-terminal of its own in raw mode; returns each one's status and what it wrote
    there. Within one bound for all: one that has not ended by then has status None."""
    started = []
    try:
        for argv, env in runs:
            master, slave = pty.openpty()
            tty.setraw(slave)
            try:
                started.append([subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=slave,
                                                 stderr=slave, env=env), master, b"", True])
            except BaseException:
                os.close(master)
                raise
            finally:
                os.close(slave)
        deadline = time.monotonic() + timeout
        while any(run[3] for run in started) and time.monotonic() < deadline:
            open_ones = {run[1]: run for run in started if run[3]}
            ready = select.select(list(open_ones), [], [], deadline - time.monotonic())[0]
            for fd in ready:
                run = open_ones[fd]
                try:
                    chunk = os.read(fd, 65536)
                except OSError:  # EIO: the program has ended and closed the terminal
                    chunk = b""
                if chunk:
                    run[2] += chunk
                else:
                    run[3] = False
        results = []
        for proc, _, shown, _ in started:
            try:
                status = proc.wait(timeout=max(deadline - time.monotonic(), 0.1))
            except subprocess.TimeoutExpired:
                status = None
            results.append((status, shown))
        return results
    finally:
        for proc, master, _, _ in started:
            end_process(proc)
            os.close(master)


# Settings of the environment: the language they ask for, and the terminal's character set.
LANGUAGE_CASES = [
    ({"LANG": "ko_KR.UTF-8"}, "ko", "utf-8"),
    ({"LC_ALL": "ko_KR.CP949"}, "ko", "cp949"),
    ({"LANG": "ko_KR.EUC-KR"}, "ko", "cp949"),
    ({"LC_MESSAGES": "ko_KR.UTF-8", "LC_CTYPE": "C.UTF-8"}, "ko", "utf-8"),
    ({"LANGUAGE": "de:ko", "LANG": "ko_KR.CP949"}, "ko", "cp949"),
    ({"LANGUAGE": "ko", "LANG": "en_US.UTF-8"}, "ko", "utf-8"),
    ({}, "en", "utf-8"),
    ({"LANGUAGE": "ko"}, "en", "utf-8"),  # the C locale: LANGUAGE does not count
    ({"LANGUAGE": "ko", "LC_ALL": "C.UTF-8"}, "ko", "utf-8"),  # C.UTF-8 is no C locale
    ({"LANGUAGE": "ko", "LANG": "C.UTF-8"}, "ko", "utf-8"),
    ({"LANGUAGE": "ko", "LANG": "C.UTF-8", "LC_MESSAGES": "POSIX"}, "en", "utf-8"),
    ({"LANGUAGE": "ko", "LANG": "C"}, "en", "utf-8"),
    ({"LANG": "ko_KR.UTF-8", "LC_MESSAGES": "C"}, "en", "utf-8"),
    ({"LANG": "ko_KR.CP949", "LANGUAGE": "en:ko"}, "en", "cp949"),
]

# How each text starts, in each language.
STARTS = {
    "en": {"usage": "Usage: {name} ", "unknown": "{name}: unknown argument: \"-x\" (see {name} --help"},
    "ko": {"usage": "사용법: {name} ", "unknown": "{name}: 알 수 없는 인수입니다: \"-x\" ({name} --help"},
}


class LanguageTest(unittest.TestCase):
    def test_texts_in_the_users_language(self):
        folder = korean_locales(self, "UTF-8", "CP949", "EUC-KR")
        cases = []
        for settings, language, charset in LANGUAGE_CASES:
            for program in (QUELLIS, ORVANE):
                for text, argument, status in (("usage", "--help", 0), ("unknown", "-x", 2)):
                    cases.append((settings, language, charset, program, text, argument, status))
        results = on_terminals([([program, argument], c_locale_env(LOCPATH=folder, **settings))
                                for settings, _, _, program, _, argument, _ in cases])
        for (settings, language, charset, program, text, argument, wanted_status), \
                (status, shown) in zip(cases, results):
            name = os.path.basename(program)
            with self.subTest(program=name, argument=argument, **settings):
                self.assertEqual(status, wanted_status, shown)
                # Every byte reads in the terminal's set, and the text is the language's.
                read = shown.decode(charset)
                self.assertTrue(read.startswith(STARTS[language][text].format(name=name)), read)
                hangul = any("\uac00" <= c <= "\ud7a3" for c in read)
                self.assertEqual(hangul, language == "ko", read)
                for line in read.splitlines():
                    self.assertLessEqual(columns(line), 80, line)


# Payloads that a terminal shows otherwise than they came: controls, either character set, what
# the terminal's set lacks, bytes of neither set, a line feed.
PAYLOADS = [
    b"\x1b]0;title\x07\x1b[31mred",
    b"a\rb\x7fc\x9b",
    "안녕하세요".encode("utf-8"),
    "안녕하세요".encode("cp949"),
    b"\xc2\x9b2J",
    "é 😀".encode("utf-8"),
    b"ok \xff\xfe end",
    b"one\ntwo",
    b"\x1b" * MESSAGE_MAX,
]


class EscapeTest(unittest.TestCase):
    """orvane --escape writes into a pipe what orvane shows on a terminal; without it, a pipe gets
    the bytes as they came."""

    def escape_test(self, env):
        terminal = TerminalOrvane(env)
        receivers = [terminal]
        try:
            escaped = Orvane([ORVANE, "--escape"], env=env)
            receivers.append(escaped)
            short = Orvane([ORVANE, "-b"], env=env)
            receivers.append(short)
            plain = Orvane([ORVANE], env=env)
            receivers.append(plain)
            changed = 0  # payloads that the terminal shows otherwise than they came
            for payload in PAYLOADS:
                with self.subTest(payload=payload[:40]):
                    port = send_from(payload)
                    raw = b"[UDP/127.0.0.1:%d] %s\n" % (port, payload)
                    self.assertEqual(b"".join(plain.read_lines(raw.count(b"\n"))), raw)
                    # As many lines as the payload holds: a terminal escapes or marks, but
                    # neither adds a line nor takes one away.
                    shown = b"".join(terminal.read_lines(raw.count(b"\n")))
                    changed += shown != raw
                    for piped in (escaped, short):
                        self.assertEqual(b"".join(piped.read_lines(shown.count(b"\n"))), shown)
            self.assertGreater(changed, len(PAYLOADS) // 2)
        finally:
            for receiver in receivers[1:]:
                receiver.stop()
            self.assertEqual(terminal.stop(), b"")

    def test_utf8_locale(self):
        self.escape_test(c_locale_env(LC_ALL="C.UTF-8"))

    def test_cp949_locale(self):
        self.escape_test(c_locale_env(LOCPATH=korean_locales(self, "CP949"),
                                      LC_ALL="ko_KR.CP949"))


if __name__ == "__main__":
    main()
