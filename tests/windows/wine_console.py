"""A program on Wine's console, shown on a pseudo-terminal, for the tests that read and type
there."""
import os
import pty
import select
import subprocess
import time
import tty

from wine_prefix import die_with_test

from harness import end_process, set_columns


ON_CONSOLE = object()  # for Console: the stream shows on the console


class Console:
    """A program on Wine's console, which shows on a pseudo-terminal: the test reads what it
    shows and types keys there, as a user at a terminal would."""

    def __init__(self, wine, command, env=None, stdout=ON_CONSOLE, stderr=subprocess.PIPE,
                 columns=None):
        self.main_end, sub_end = pty.openpty()
        if columns is not None:  # the terminal's width, which Wine gives its console
            set_columns(sub_end, columns)
        # Raw, so that the keys reach Wine's console as typed: a terminal left in its line mode
        # until Wine changes it would make Enter a line feed, and Ctrl+Z a signal.
        tty.setraw(sub_end)
        self.shown = b""
        try:
            self.proc = subprocess.Popen(
                command, stdin=sub_end, stdout=sub_end if stdout is ON_CONSOLE else stdout,
                stderr=sub_end if stderr is ON_CONSOLE else stderr,
                env=env or dict(wine.env, LANG="C.UTF-8"), preexec_fn=die_with_test)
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
