"""A Wine installation of its own for one test file: a fresh prefix whose wineserver runs inside the
test's private network namespace. Under Wine, socket() is carried out by the wineserver, so the
sockets of the Windows programs live in the server's namespace, not the caller's; the server must
therefore be started here, after the namespace check, and never outlive the test.
"""
import contextlib
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from harness import (Orvane, assert_private_namespace, c_locale_env, group_members,  # noqa: E402
                     korean_locales, read_until, wait_until)

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests

WINDOWS_PROGRAMS = os.environ.get("WINDOWS_PROGRAMS", "")
QUELLIS_EXE = os.path.join(WINDOWS_PROGRAMS, "quellis.exe")
ORVANE_EXE = os.path.join(WINDOWS_PROGRAMS, "orvane.exe")


def die_with_test():
    """For preexec_fn: the program ends with the test even if the test is killed outright, so
    that no client keeps the wineserver (which leaves a minute after its last one) alive."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def skip_unless_ready(*tools):
    """Ends the run as skipped where the cross-built programs, Wine or a named tool are missing;
    under CI (CI=true) as failed, since CI must not pass with the Windows programs untested. A
    build configured with -DWINDOWS_PROGRAMS=OFF chose to leave them out: that run is skipped."""
    chosen = os.environ.get("WINDOWS_PROGRAMS_CHOSEN", "ON").upper()
    if chosen in ("OFF", "0", "FALSE", "NO", "N", "IGNORE", "NOTFOUND", ""):
        print("skipped: this build was configured with -DWINDOWS_PROGRAMS=OFF")
        sys.exit(SKIP)
    missing = [t for t in ("wine", "wineserver") + tools if shutil.which(t) is None]
    if not WINDOWS_PROGRAMS or not os.path.exists(QUELLIS_EXE) or not os.path.exists(ORVANE_EXE):
        missing.append("the cross-built programs (MinGW-w64 toolchain)")
    if missing and os.environ.get("CI") == "true":
        print("FAILED: missing " + ", ".join(missing) + " (under CI a missing tool is a failure)")
        sys.exit(1)
    if missing:
        print("skipped: missing " + ", ".join(missing))
        sys.exit(SKIP)


def skip_unless_built_with_unit_tests(exe):
    """Ends the run as skipped where exe, built with the unit tests only where GoogleTest's
    sources are there (cmake/windows_programs.cmake), is missing; under CI as failed."""
    if os.path.exists(exe):
        return
    name = os.path.basename(exe)
    if os.environ.get("CI") == "true":
        print(f"FAILED: no {name} (GoogleTest's sources, Debian: googletest)")
        sys.exit(1)
    print(f"skipped: no {name} (GoogleTest's sources, Debian: googletest)")
    sys.exit(SKIP)


class WineOrvane(Orvane):
    """orvane.exe under a prefix, its standard output read through a pipe."""

    def __init__(self, wine, arguments=(), env=None, what="orvane.exe to join the group",
                 **popen):
        # Set first: a start that fails stops it, and stopping waits for this count.
        self.members_before = group_members()
        super().__init__(wine.command(ORVANE_EXE) + list(arguments),
                         env=env if env is not None else wine.env, timeout=60, what=what,
                         stdin=subprocess.DEVNULL, preexec_fn=die_with_test, **popen)

    def stop(self):
        # The wineserver, which holds the socket, closes it only once it sees the process gone;
        # the next receiver's join is detected by the count, so wait for that.
        super().stop()
        wait_until(lambda: group_members() <= self.members_before, timeout=60,
                   what="the wineserver to close orvane.exe's socket")


def for_module(module):
    """The setUpModule and tearDownModule of a test module (its globals() given): a prefix of its
    own, as the module's wine, for all its tests."""

    def set_up():
        module["wine"] = WinePrefix()

    def tear_down():
        module["wine"].stop()

    return set_up, tear_down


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


class WinePrefix:
    """Makes the prefix and starts its wineserver; stop() ends the server, removes the prefix."""

    def __init__(self, display=None):
        assert_private_namespace()
        self.dir = None
        self.holder = None
        started = time.monotonic()
        # A first boot of a prefix now and then fails for reasons of Wine's own; a fresh prefix
        # then boots. A second failure is real.
        for attempt in (1, 2):
            try:
                self._boot(display)
                break
            except (subprocess.SubprocessError, OSError) as failure:
                self.stop()
                if attempt == 2:
                    raise
                print(f"wine prefix failed to boot ({failure}); trying a fresh one",
                      file=sys.stderr)
            except BaseException:
                self.stop()
                raise
        self.boot_seconds = time.monotonic() - started
        print(f"wine prefix ready in {self.boot_seconds:.1f} s", file=sys.stderr)

    def _boot(self, display):
        self.dir = tempfile.mkdtemp(prefix="wineprefix.")
        self.env = c_locale_env(WINEPREFIX=self.dir, WINEDEBUG="-all",
                                # no downloads of add-ons that the programs do not use
                                WINEDLLOVERRIDES="mscoree,mshtml=")
        for key in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(key, None)
        if display is not None:
            self.env["DISPLAY"] = display
        # The server stays up between the programs' runs (a start then costs about 0.1 s), and
        # leaves by itself a minute after its last client should the test be killed outright.
        subprocess.run(["wineserver", "-p60"], env=self.env, check=True, timeout=30,
                       stdin=subprocess.DEVNULL)
        # Its output goes nowhere: Wine's services inherit it and outlive the boot, and a pipe
        # would hold the boot's caller until they end.
        subprocess.run(["wine", "wineboot", "-i"], env=self.env, check=True, timeout=300,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # A program of the prefix's own runs as long as the test does. Once the last program has
        # left, Wine closes the desktop and the explorer that serves it a second later, and the
        # next program must start them again; on a loaded machine that start now and then fails,
        # and the program with it (status 1, and not a word). cmd waits on its standard input.
        # wineboot has left when it returns, so the desktop's second runs from then on: the
        # prefix is ready only once cmd has answered, when it holds the desktop (it links
        # user32), and not when it has merely been started, which under load takes longer.
        self.holder = subprocess.Popen(self.command(self.system_program("cmd.exe")),
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=self.env,
                                       preexec_fn=die_with_test)
        self.holder.stdin.write(b"echo held\r\n")
        self.holder.stdin.flush()
        read_until(self.holder.stdout.fileno(), lambda got: b">held\r\n" in got, timeout=60,
                   what="cmd.exe, which holds the desktop, to answer")

    def system_program(self, name):
        return os.path.join(self.dir, "drive_c", "windows", "system32", name)

    def command(self, exe):
        return ["wine", exe]

    def on_utf8_console(self, exe):
        """exe started by cmd once it has set the console to code page 65001. cmd is named by its
        path in the prefix: by a bare name Wine would hand it to start.exe, whose ShellExecuteEx
        then looks for it, and on a loaded machine now and then fails ("ShellExecuteEx failed")
        where the path starts cmd at once."""
        return self.command(self.system_program("cmd.exe")) + ["/c", "chcp", "65001", ">nul",
                                                                "&", exe]

    def korean_env(self, test):
        """The prefix's environment with a Korean Unix locale, from which Wine takes code page
        949 for the ANSI texts and Korean for the system's messages (the locale compiled for the
        run, harness.korean_locales)."""
        return dict(self.env, LANG="ko_KR.UTF-8", LOCPATH=korean_locales(test, "UTF-8"))

    def korean_send_failure_text(self, test):
        """The system's text of a failed send in the Korean setting, as the sender prints it
        through a pipe: the bytes of the ANSI code page, 949."""
        with group_route_prohibited():
            done = self.run(QUELLIS_EXE, b"one\n", env=self.korean_env(test))
        test.assertEqual(done.returncode, 1, done.stderr)  # the send failed
        found = re.search(rb"\[sendto\(\)\] ([^\r\n]+)\r\n", done.stdout)
        test.assertIsNotNone(found, done.stdout)
        return found.group(1)

    def run(self, exe, stdin_bytes=b"", timeout=60, env=None, args=(), stdin_file=None):
        """Runs exe to its end, stdin_bytes coming through a pipe, or stdin_file (an open file)
        being its standard input when given."""
        given = {"stdin": stdin_file} if stdin_file is not None else {"input": stdin_bytes}
        self.check_holder()
        return subprocess.run(self.command(exe) + list(args), capture_output=True,
                              timeout=timeout, env=env or self.env, preexec_fn=die_with_test,
                              **given)

    def check_holder(self):
        """Fails where the program that holds the desktop has ended: every program after it
        would start the desktop again."""
        if self.holder.poll() is not None:
            raise AssertionError(f"cmd.exe, which holds the desktop, ended with status "
                                 f"{self.holder.returncode}")

    def run_from(self, source, exe, data, env=None):
        """Runs exe to its end on data, which comes through a pipe (source "pipe") or from a
        file ("file")."""
        if source == "pipe":
            return self.run(exe, data, env=env)
        with tempfile.TemporaryFile() as f:
            f.write(data)
            f.seek(0)
            return self.run(exe, env=env, stdin_file=f)

    def stop(self):
        if self.dir is None:
            return
        try:
            if self.holder is not None:
                self.holder.stdin.close()
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=30,
                           stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=30,
                           stdin=subprocess.DEVNULL)
            if self.holder is not None:
                self.holder.wait(timeout=30)
                self.holder.stdout.close()
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None
            self.holder = None
