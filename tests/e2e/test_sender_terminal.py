"""quellis end to end: the terminal as it leaves it to the shell."""
import itertools
import os
import pty
import subprocess
import unittest

from harness import (MESSAGE_MAX, PROMPT_UTF8, QUELLIS, TerminalSender, c_locale_env,
                     end_process, main, read_until, sent_utf8, without_sending_line)

LONGER = b"b" * (MESSAGE_MAX + 88)  # a full piece, and a second of 88 bytes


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
            ("a full piece and more, then Ctrl-D twice",
             [(LONGER + b"\x04", LONGER + b"\r\n" + sent(MESSAGE_MAX)),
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
                    self.assertEqual(without_sending_line(proc.stderr.read()), b"")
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
