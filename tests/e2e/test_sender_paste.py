"""quellis end to end: a paste at a terminal."""
import os
import termios
import unittest

from harness import (CTRL_D, ENTER, PROMPT_UTF8, TerminalSender, c_locale_env, datagrams,
                     group_peer, line_editor_missing, main)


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

    def test_a_paste_without_text_before_its_first_line_end_ends_nothing(self):
        # At an empty prompt a paste that begins with a line end, or holds nothing but line ends,
        # is no empty line typed: it sends its lines, ends nothing, and leaves what follows its
        # last line end in the line, where typing goes on.
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)
        cases = {
            "begins with a line end": (b"\rhello\r", [b"hello"], b""),
            "only line ends": (b"\r\r\r", [], b""),
            "ends without a line end": (b"\rone\r\rtwo", [b"one"], b"two"),
            "only line ends, then text": (b"\r\n\r\nthree", [], b"three"),
        }
        for name, (text, lines, rest) in cases.items():
            with self.subTest(name), group_peer() as peer:
                terminal = TerminalSender(c_locale_env(TERM="xterm"))
                try:
                    terminal.wait_for_editor()
                    terminal.type(b"\x1b[200~" + text + b"\x1b[201~" + b"!" + ENTER)
                    got = [data for data, _, _, _ in datagrams(peer, len(lines) + 1)]
                    terminal.wait_for_editor()
                    terminal.type(CTRL_D)
                finally:
                    status, stderr = terminal.finish()
                self.assertEqual(got, lines + [rest + b"!"])
                self.assertEqual((status, stderr), (0, b""))


if __name__ == "__main__":
    main()
