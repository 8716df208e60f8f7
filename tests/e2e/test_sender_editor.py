"""quellis end to end: lines edited at a terminal, a recalled line, and the signals the editor
meets."""
import fcntl
import os
import shutil
import signal
import struct
import tempfile
import termios
import unittest

from harness import (BACKSPACE, CTRL_C, CTRL_D, DELETE, DOWN, END, ENTER, HOME, KOREAN_UTF8,
                     KOREAN_UTF8_PIECES, LEFT, MESSAGE_MAX, QUELLIS, RIGHT, TerminalSender, Tmux,
                     UP, c_locale_env, datagrams, group_peer, line_editor_missing, main,
                     process_state, receive_until_marker, screen_rows, type_lines, wait_until)

M = MESSAGE_MAX


def terminal_shows(output):
    """What a terminal shows of output: the line editor's requests for bracketed paste and back
    show nothing."""
    return output.replace(b"\x1b[?2004h", b"").replace(b"\x1b[?2004l", b"")


class EditedLineTest(unittest.TestCase):
    """At a terminal each line is edited before it is sent: the keys move and erase within it by
    character, Up and Down bring back the lines sent before. What is sent is read as any input."""

    # A line of a full piece and a part of one, its X typed back in the first; shorter than the
    # terminal's 24 rows of 80 columns, which the editor shows it in whole.
    BEFORE, AFTER = M // 2, M // 2 + 88
    EDITED = "a" * BEFORE + "X" + "b" * AFTER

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
        ("a full line, then the next",
         [(b"y" * M + ENTER, [b"y" * M]), (b"next" + ENTER, [b"next"])]),
        ("a long line edited in its middle goes in full pieces",
         [((EDITED[:BEFORE] + EDITED[BEFORE + 1:]).encode() + LEFT * AFTER + b"X" + ENTER,
           [EDITED[:M].encode(), EDITED[M:].encode()])]),
        ("a long Korean line goes in pieces that end between characters",
         [(KOREAN_UTF8 + ENTER, KOREAN_UTF8_PIECES)]),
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
                    self.assertTrue(terminal_shows(rest).endswith(b"\r\n"), rest)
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
                self.assertTrue(terminal_shows(rest).endswith(b"\r\n"), rest)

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

    def type_abc(self, terminal):
        terminal.wait_for_editor()
        terminal.type(b"abc")
        terminal.wait_for_output(b"abc", 0)

    def finish_abcd(self, terminal, peer, at):
        """Once the editor shows "abc" again after at: types the rest of the line, checks that
        "abcd" alone was sent, and ends the input at the next prompt."""
        terminal.wait_for_output(b"abc", at)
        terminal.type(b"d" + ENTER)
        terminal.wait_for_confirmation(4, at)
        self.assertEqual([data for data, _, _, _ in datagrams(peer, 1)], [b"abcd"])
        terminal.wait_for_editor()
        terminal.type(CTRL_D)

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
                self.type_abc(terminal)
                sender = child_of(terminal.proc.pid)
                os.kill(sender, signal.SIGTSTP)
                at = terminal.wait_for_output(b"stopped=%d" % (128 + signal.SIGTSTP), 0)
                # The shell reads a line meanwhile, in the terminal's own mode.
                self.assertEqual(process_state(sender), "T")
                self.assertEqual(termios.tcgetattr(terminal.slave), terminal.before)
                terminal.type(b"\r")
                terminal.wait_for_editor()
                self.finish_abcd(terminal, peer, at)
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
                self.type_abc(terminal)
                at = len(terminal.output)
                fcntl.ioctl(terminal.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
                os.kill(terminal.proc.pid, signal.SIGWINCH)
                # The editor draws the line again, and goes on editing it.
                self.finish_abcd(terminal, peer, at)
            finally:
                status, stderr = terminal.finish()
            self.assertEqual((status, stderr), (0, b""))


PROMPT = "[보낼 데이터]"
HALF_TYPED = "중간까지 입력"


class RedrawnInPlaceTest(unittest.TestCase):
    """The editor's line as the terminal shows it: after resizes the prompt and the half-typed
    line once, drawn again where they stood; after Ctrl-D on an empty line, nothing left of the
    key, and the shell's prompt at the start of a line of its own."""

    def setUp(self):
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)

    def test_in_tmux(self):
        # The sender as a user's shell runs it, which then shows its own prompt ("$ ").
        env = c_locale_env(LC_ALL="C.UTF-8")
        with group_peer() as peer:
            tmux = Tmux(self, f"TERM=xterm-256color {QUELLIS}; printf '$ '; sleep 600", env)
            tmux.wait_for_screen(lambda rows: rows and rows[-1] == PROMPT, "the prompt")
            tmux.wait_for_editor()
            tmux.type(HALF_TYPED)
            tmux.wait_for_screen(lambda rows: rows[-1] == PROMPT + HALF_TYPED, "the typed text")
            for columns in (70, 50, 100):
                tmux.resize(columns)
            # One more key, read once the editor has taken the last resize.
            tmux.type("끝")
            rows = tmux.wait_for_screen(lambda rows: rows[-1].endswith("끝"), "the last key")
            self.assertEqual([row for row in rows if PROMPT in row], [PROMPT + HALF_TYPED + "끝"])
            tmux.press("Enter")
            tmux.wait_for_screen(lambda rows: rows[-1] == PROMPT, "the next prompt")
            tmux.wait_for_editor()
            tmux.press("C-d")
            rows = tmux.wait_for_screen(lambda rows: rows[-1].startswith("$"), "the shell's prompt")
            self.assertEqual(rows[-2:], [PROMPT, "$"])
            self.assertEqual([data for data, _, _ in receive_until_marker(peer)],
                             [(HALF_TYPED + "끝").encode()])

    def test_on_a_terminal_resized_three_times(self):
        with group_peer() as peer:
            terminal = TerminalSender(c_locale_env(TERM="xterm", LC_ALL="C.UTF-8"))
            try:
                terminal.wait_for_editor()
                terminal.type(HALF_TYPED.encode())
                at = terminal.wait_for_output(HALF_TYPED.encode(), 0)
                for columns in (70, 50, 100):
                    fcntl.ioctl(terminal.slave, termios.TIOCSWINSZ,
                                struct.pack("HHHH", 24, columns, 0, 0))
                    os.kill(terminal.proc.pid, signal.SIGWINCH)
                    at = terminal.wait_for_output(HALF_TYPED.encode(), at)
                # One more key, read once the editor has drawn the line after every resize: the
                # line shown once does not tell that no redraw is still to come.
                terminal.type("끝".encode())
                at = terminal.wait_for_output("끝".encode(), at)
                rows, _, _ = screen_rows(terminal.output, 100)
                self.assertEqual([row for row in rows if PROMPT in row],
                                 [PROMPT + HALF_TYPED + "끝"])
                terminal.type(ENTER)
                terminal.wait_for_confirmation(len((HALF_TYPED + "끝").encode()), at)
                self.assertEqual([data for data, _, _, _ in datagrams(peer, 1)],
                                 [(HALF_TYPED + "끝").encode()])
                terminal.wait_for_editor()
                terminal.type(CTRL_D)
            finally:
                status, stderr = terminal.finish()
            self.assertEqual((status, stderr), (0, b""))

    def test_ctrl_d_on_an_empty_line_leaves_nothing(self):
        # Ctrl-D after the prompt, and with -q after a line sent, where no prompt stands before
        # the cursor: nothing is drawn for the key, and the cursor ends at the start of a line
        # after the last row that shows anything.
        # The line's datagram shows that the editor has given the line up: until then the
        # terminal is still in the editor's mode from the first line, and a Ctrl-D typed then can
        # come in the terminal's line mode between the two lines, which turns it into a NUL byte.
        for argv, last_row in (((QUELLIS,), PROMPT), ((QUELLIS, "-q"), "ab")):
            with self.subTest(argv=argv), group_peer() as peer:
                terminal = TerminalSender(c_locale_env(TERM="xterm", LC_ALL="C.UTF-8"),
                                          argv=argv)
                try:
                    terminal.wait_for_editor()
                    terminal.type(b"ab" + ENTER)
                    self.assertEqual([data for data, _, _, _ in datagrams(peer, 1)], [b"ab"])
                    terminal.wait_for_editor()
                    terminal.type(CTRL_D)
                finally:
                    status, stderr = terminal.finish()
                self.assertEqual((status, stderr), (0, b""))
                rows, row, column = screen_rows(terminal.output, 80)
                while rows and rows[-1] == "":
                    rows.pop()
                self.assertEqual((rows[-1], row, column), (last_row, len(rows), 0),
                                 terminal.output)


if __name__ == "__main__":
    main()
