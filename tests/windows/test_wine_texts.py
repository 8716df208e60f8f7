"""The Windows programs' own texts and arguments under Wine: Korean where the user's language is
Korean, English otherwise, in the console's code page; /? answered as --help; any other argument
refused before a socket is opened; and orvane.exe --escape into a pipe."""
import itertools
import os
import subprocess
import unittest

import wine_prefix
from wine_prefix import ORVANE_EXE, QUELLIS_EXE

from wine_console import ON_CONSOLE, Console
from program_texts import columns, program_text, row_text, system_words
from harness import Orvane, group_members, group_receiver, receive_until_marker, send_from, \
    wait_until

wine = None
setUpModule, tearDownModule = wine_prefix.for_module(globals())


def english_env():
    return dict(wine.env, LANG="en_US.UTF-8")


synopses = {}


def one_line(usage):
    """The usage's synopsis on one line: the lines it is wrapped on, each after the first indented,
    joined by single spaces."""
    lines = usage.split("\r\n")
    taken = [lines[0]]
    for line in lines[1:]:
        if not line.startswith(" "):
            break
        taken.append(line.strip())
    return " ".join(taken)


def synopsis(exe, language="en"):
    """The program's synopsis, as its own usage in English gives it, on one line: the texts of
    every language hold it after their word for usage, with their own name for a value, wrapped
    where their lines fill."""
    names = [program_text("TEXT_VALUE_NAME", language, "windows") for language in ("en", language)]
    if exe not in synopses:
        done = wine.run(exe, args=["--help"], env=english_env())
        start = "Usage: %s " % os.path.splitext(os.path.basename(exe))[0]
        first = one_line(done.stdout.decode("cp949"))
        if not first.startswith(start) or len(first) == len(start):
            raise AssertionError(f"no usage line: {done.stdout!r}")
        synopses[exe] = first[len(start):]
    return synopses[exe].replace(*names)


class LanguageTest(unittest.TestCase):
    def test_texts_in_the_users_language(self):
        # A pipe is no console: the texts come in code page 949, as the prompt does.
        cases = [
            (wine.korean_env(self), [
                (QUELLIS_EXE, ["--help"], 0, "stdout",
                 f"사용법: quellis {synopsis(QUELLIS_EXE, 'ko')}\r\n"),
                (ORVANE_EXE, ["/?"], 0, "stdout", "사용법: orvane "),
                (ORVANE_EXE, ["-x"], 2, "stderr",
                 "orvane: 알 수 없는 인수입니다: \"-x\" (orvane --help를 참고하십시오)\r\n"),
            ]),
            (english_env(), [
                (QUELLIS_EXE, ["/?"], 0, "stdout", f"Usage: quellis {synopsis(QUELLIS_EXE)}\r\n"),
                (ORVANE_EXE, ["--help"], 0, "stdout", "Usage: orvane "),
                (QUELLIS_EXE, ["--port", "9001"], 2, "stderr",
                 "quellis: unknown argument: \"--port\" (see quellis --help)\r\n"),
            ]),
        ]
        for env, runs in cases:
            for exe, arguments, status, stream, start in runs:
                with self.subTest(exe=os.path.basename(exe), arguments=arguments,
                                  lang=env["LANG"]):
                    done = wine.run(exe, args=arguments, env=env)
                    self.assertEqual(done.returncode, status, done.stderr)
                    shown = done.stdout if stream == "stdout" else done.stderr
                    other = done.stderr if stream == "stdout" else done.stdout
                    self.assertEqual(other, b"")
                    self.assertTrue(one_line(shown.decode("cp949")).startswith(start.rstrip()
                                                                                 .rstrip("\r\n")),
                                    shown)
                    self.assertTrue(shown.endswith(b"\r\n"), shown)
                    self.assertNotIn(b"\r\r", shown)
                    korean = any("\uac00" <= c <= "\ud7a3" for c in shown.decode("cp949"))
                    self.assertEqual(korean, env["LANG"].startswith("ko"), shown)

    def test_the_display_language_alone_decides(self):
        # Wine takes the user's display language from the Unix locale (LC_ALL, else LC_MESSAGES,
        # else LANG); the programs ask Windows for it and read no variable of their own:
        # LANGUAGE, which counts on POSIX, counts for nothing here.
        korean = wine.korean_env(self)
        base = {k: v for k, v in korean.items() if k not in ("LANG", "LC_ALL", "LC_MESSAGES")}
        cases = [
            ({"LANG": "ko_KR.UTF-8"}, True),
            ({"LC_ALL": "ko_KR.UTF-8", "LANG": "C.UTF-8"}, True),
            ({"LC_MESSAGES": "ko_KR.UTF-8", "LANG": "C.UTF-8"}, True),
            ({"LC_ALL": "C.UTF-8", "LANG": "ko_KR.UTF-8"}, False),
            ({"LANG": "C.UTF-8"}, False),
            ({"LANG": "C.UTF-8", "LANGUAGE": "ko"}, False),
            ({"LANG": "ko_KR.UTF-8", "LANGUAGE": "en"}, True),
        ]
        for settings, in_korean in cases:
            with self.subTest(**settings):
                done = wine.run(QUELLIS_EXE, args=["-x"], env=dict(base, **settings))
                start = ("quellis: 알 수 없는 인수입니다: \"-x\" (quellis --help를 참고하십시오)"
                         if in_korean else "quellis: unknown argument: \"-x\" (see quellis --help)")
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stderr, (start + "\r\n").encode("cp949"))

    def test_windows_words_in_the_usage(self):
        # The console, its code page, findstr and the network adapter, as Windows' own help says
        # them, and the guide beside the program; none of the words of the other system (a
        # terminal, its character set, grep, a manual page). Every line fits a console of 80.
        rows = {QUELLIS_EXE: ["TEXT_SENDER_USAGE", "TEXT_OPTION_INTERFACE_SENDER"],
                ORVANE_EXE: ["TEXT_RECEIVER_USAGE", "TEXT_OPTION_ESCAPE", "TEXT_OPTION_TIME",
                             "TEXT_OPTION_INTERFACE_RECEIVER"]}
        for exe, (language, env) in itertools.product(
                rows, [("en", english_env()), ("ko", wine.korean_env(self))]):
            program = os.path.splitext(os.path.basename(exe))[0]
            with self.subTest(exe=program, language=language):
                done = wine.run(exe, args=["--help"], env=env)
                shown = done.stdout.decode("cp949").replace("\r\n", "\n")
                self.assertIn("[/? | -h | --help]", shown)
                said = {system: dict(system_words(language, system), documentation=program_text(
                    f"TEXT_DOCUMENTATION_{system.upper()}", language, system, program=program))
                        for system in ("windows", "posix")}
                written = "".join(row_text(row, language) for row in rows[exe])
                for name, word in said["windows"].items():
                    if "{%s}" % name in written and word != said["posix"][name]:
                        self.assertIn(word, shown)
                        self.assertNotIn(said["posix"][name], shown)
                for line in shown.split("\n"):
                    self.assertLessEqual(columns(line), 80, line)


class ConsoleLanguageTest(unittest.TestCase):
    def test_korean_on_the_console(self):
        # Wine's console shows on a pseudo-terminal, turning what the program writes into UTF-8
        # by the console's code page (949 in the Korean setting): the texts read as written.
        # The synopsis up to its first option: where the lines fill, it is wrapped.
        shown_synopsis = synopsis(QUELLIS_EXE, 'ko').split(" [-i")[0]
        for arguments, shown in [(["--help"], f"사용법: quellis {shown_synopsis}"),
                                 (["-v"], "quellis: 알 수 없는 인수입니다: \"-v\"")]:
            with self.subTest(arguments=arguments):
                with Console(wine, wine.command(QUELLIS_EXE) + arguments, env=wine.korean_env(self),
                             stderr=ON_CONSOLE) as console:
                    self.assertIn(shown.encode(), console.show_until(shown.encode()))


class ArgumentsTest(unittest.TestCase):
    def test_unknown_arguments_send_and_join_nothing(self):
        members = group_members()
        with group_receiver() as peer:
            for exe, arguments in [(QUELLIS_EXE, ["239.1.1.1", "5000"]),
                                   (QUELLIS_EXE, ["-v"]),
                                   (ORVANE_EXE, ["--port", "9001"]),
                                   (ORVANE_EXE, ["-b", "--bogus"])]:
                with self.subTest(exe=os.path.basename(exe), arguments=arguments):
                    done = wine.run(exe, b"sent only where the arguments were ignored\r\n",
                                    args=arguments, env=english_env())
                    self.assertEqual((done.returncode, done.stdout), (2, b""), done.stderr)
                    self.assertEqual(done.stderr.count(b"\r\n"), 1, done.stderr)
                    self.assertIn(b"--help", done.stderr)
                    self.assertEqual(group_members(), members + 1)  # the peer alone
            self.assertEqual(receive_until_marker(peer), [])


class EscapeTest(unittest.TestCase):
    def test_escape_into_a_pipe(self):
        # The console's form (code page 949 here, controls escaped) with the option; the bytes as
        # they came without it.
        cases = [
            (b"a\x1b[31mb", b"a^[[31mb"),
            ("안녕".encode("utf-8"), "안녕".encode("cp949")),
            # A C1 control in UTF-8: the syllable before it makes the text no CP949, and so UTF-8.
            ("가\u009b".encode("utf-8"), "가".encode("cp949") + b"\\u009b"),
        ]
        for arguments in (["--escape"], ["-b"], []):
            with self.subTest(arguments=arguments):
                members = group_members()
                orvane = Orvane(wine.command(ORVANE_EXE) + arguments, env=wine.env, timeout=60,
                                what="orvane.exe to join the group", stdin=subprocess.DEVNULL,
                                preexec_fn=wine_prefix.die_with_test)
                try:
                    for payload, escaped in cases:
                        port = send_from(payload)
                        expected = escaped if arguments else payload
                        self.assertEqual(orvane.read_lines(1),
                                         [b"[UDP/127.0.0.1:%d] %s\r\n" % (port, expected)])
                finally:
                    orvane.stop()
                    wait_until(lambda: group_members() <= members, timeout=60,
                               what="the wineserver to close orvane.exe's socket")


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
