"""scripts/in_netns, as the README uses it: the command's exit status comes back, another terminal
joins the namespace with the line it prints, and when the command ends, by itself or by
Ctrl-C, nothing it started is left running, background jobs included, nor anything started in
another terminal through that line."""
import fcntl
import glob
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from harness import (GROUP, GROUP_IGMP, IN_NETNS, ORVANE, QUELLIS, c_locale_env, end_process,
                     main, process_gone, read_until, wait_until)


def processes_in(net_namespace):
    """The ids of the processes whose network namespace is the given one ("net:[inode]")."""
    found = []
    for link in glob.glob("/proc/[0-9]*/ns/net"):
        try:
            if os.readlink(link) == net_namespace:
                found.append(int(link.split("/")[2]))
        except OSError:  # the process ended meanwhile
            pass
    return found


def members_in(pid):
    """How many sockets have joined the group in the network namespace of process pid."""
    count = 0
    with open(f"/proc/{pid}/net/igmp") as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] == GROUP_IGMP:
                count += int(fields[1])
    return count


# How in_netns says on standard error that another terminal joins its namespaces: itself by its
# full path, with --join and the id and start time of the process that holds them.
JOIN = rb"in_netns: other programs join this namespace with: (/\S+/in_netns) --join (\d+):(\d+) PROGRAM"


def kill_leftovers(pids):
    """Ends what a failed check found still running: processes this test started."""
    for pid in pids:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


# A user's shell on the terminal: it outlives the command, survives Ctrl-C and says how the
# command ended. Were in_netns itself the terminal's session leader, its end would hang up the
# terminal, and the hang-up would end what it left running: the user's shell does no such thing.
SHELL = 'trap : INT; "$@"; echo "ended with $?"; read line'


def terminal_shell_start():
    """The child's start as a terminal's shell: the terminal its controlling one, and the
    hang-up and the interrupt at their defaults, as a terminal starts its shell, whatever the
    test was started with (nohup, a background job, which ignore them)."""
    for signo in (signal.SIGHUP, signal.SIGINT):
        signal.signal(signo, signal.SIG_DFL)
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class InNetnsTerminal:
    """in_netns run from a terminal, as a user's shell starts it: a pseudo-terminal is the
    controlling terminal and the standard input, output and error; Ctrl-C is typed there."""

    def __init__(self, argv):
        self.master, slave = pty.openpty()
        self.output = b""
        self.proc = subprocess.Popen(["sh", "-c", SHELL, "sh", IN_NETNS] + argv,
                                     stdin=slave, stdout=slave, stderr=slave,
                                     env=c_locale_env(TERM="dumb"), start_new_session=True,
                                     preexec_fn=terminal_shell_start)
        os.close(slave)

    def wait_for_output(self, pattern, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            found = re.search(pattern, self.output)
            if found:
                return found
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                raise AssertionError(f"wanted {pattern!r}, terminal shows {self.output!r}")
            if select.select([self.master], [], [], min(left, 0.1))[0]:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:  # every end of the terminal closed
                    pass

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=20)
        if self.master is not None:
            os.close(self.master)


class InNetnsTest(unittest.TestCase):
    def test_exit_status_is_passed_on(self):
        for status in (0, 1, 7, 255):
            with self.subTest(status=status):
                done = subprocess.run([IN_NETNS, "sh", "-c", f"exit {status}"], timeout=20)
                self.assertEqual(done.returncode, status)

    def test_the_join_line_is_said_wherever_standard_error_goes(self):
        # Into a pipe, as into a log file: the line is the only way into the namespace.
        done = subprocess.run([IN_NETNS, "true"], stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stderr, b"^" + JOIN + b"\n$")

    def test_a_background_job_ends_with_the_command(self):
        # The background job holds standard output open: were it left running, reading to the
        # end would not end.
        proc = subprocess.Popen([IN_NETNS, "sh", "-c", "readlink /proc/self/ns/net; sleep 600 &"],
                                stdout=subprocess.PIPE)
        namespace = proc.stdout.readline().decode().strip()
        try:
            rest, _ = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            rest = None
        left = processes_in(namespace)
        kill_leftovers(left)
        end_process(proc)
        self.assertEqual((rest, left, proc.returncode), (b"", [], 0))

    def test_own_tmp_is_the_commands_alone_and_goes_with_it(self):
        # With --own-tmp the command's /tmp (and TMPDIR) is one of its own: it sees nothing of
        # this /tmp, this /tmp sees nothing of it, and what it left there goes with it, killed
        # outright too.
        with tempfile.NamedTemporaryFile(dir="/tmp", prefix="outside.") as outside:
            inside = f"/tmp/inside.{os.getpid()}"
            script = f'echo "$TMPDIR"; touch {inside}; ls /tmp; echo listed; exec sleep 600'
            proc = subprocess.Popen([IN_NETNS, "--own-tmp", "sh", "-c", script],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                shown = read_until(proc.stdout.fileno(), lambda got: b"listed\n" in got,
                                   timeout=20, what="the command's /tmp")
                # A folder of /tmp that holds this tree may show too (see the next test).
                lines = shown.split(b"\n")
                self.assertEqual((lines[0], lines[-2:]), (b"/tmp", [b"listed", b""]))
                self.assertIn(os.path.basename(inside).encode(), lines)
                self.assertNotIn(os.path.basename(outside.name).encode(), lines)
                self.assertFalse(os.path.exists(inside))
            finally:
                proc.kill()  # unshare, and with it, at once, all of the namespace
                proc.wait(timeout=10)
                proc.stdout.close()
            self.assertTrue(os.path.exists(outside.name))
            self.assertFalse(os.path.exists(inside))

    def test_a_tree_under_tmp_stays_in_sight_of_own_tmp(self):
        # A clone or a build under /tmp: the command still finds its working directory and the
        # script's folder there, and what it makes at the top of /tmp still goes with it.
        with tempfile.TemporaryDirectory(dir="/tmp", prefix="a tree.") as tree, \
                tempfile.TemporaryDirectory(dir="/tmp", prefix="a build.") as build:
            script = os.path.join(tree, "scripts", "in_netns")
            os.mkdir(os.path.dirname(script))
            shutil.copy(IN_NETNS, script)
            with open(os.path.join(build, "built"), "w") as f:
                f.write("here\n")
            inside = f"/tmp/inside.{os.getpid()}"
            done = subprocess.run([script, "--own-tmp", "sh", "-c",
                                   f'pwd; cat built; touch {inside}; ls -A /tmp; test -x "$0"',
                                   script], cwd=build, capture_output=True, timeout=20)
            listed = sorted(done.stdout.split(b"\n")[2:-1])
            self.assertEqual((done.returncode, done.stdout.split(b"\n")[:2], listed),
                             (0, [build.encode(), b"here"],
                              sorted(os.path.basename(name).encode()
                                     for name in (tree, build, inside))), done.stderr)
            self.assertFalse(os.path.exists(inside))

    def test_what_is_left_running_is_asked_to_end_first(self):
        # A background job gets SIGTERM, as from a user's kill, before the namespace goes, so
        # that a receiver can write out the lines it holds. The job says when its trap is set,
        # through a FIFO that the command waits on.
        job = ('trap "echo asked to end; exit 0" TERM; echo ready >"$0"; '
               'while :; do sleep 1 & wait $!; done')
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "ready")
            os.mkfifo(fifo)
            command = f"sh -c '{job}' \"$0\" & read ready <\"$0\""
            done = subprocess.run([IN_NETNS, "sh", "-c", command, fifo],
                                  capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout), (0, b"asked to end\n"), done.stderr)

    @unittest.skipIf(os.environ.get("MEMCHECK") == "1",
                     "Ctrl-C ends unshare too, which takes the namespace down with SIGKILL at "
                     "once: the background receiver then leaves no memcheck report")
    def test_ctrl_c_ends_every_process_of_the_namespace(self):
        # The README's way to try both programs: a receiver in the background, the sender in
        # the foreground. Ctrl-C ends the sender and the shell; the receiver must not outlive them.
        script = '"$0" & "$1"; kill $!'
        run = InNetnsTerminal(["sh", "-c", script, ORVANE, QUELLIS])
        namespace = None
        try:
            line = run.wait_for_output(JOIN + rb"\r\n")
            join = line.group(2).decode()
            printed = [line.group(1).decode(), "--join", f"{join}:{line.group(3).decode()}"]
            namespace = os.readlink(f"/proc/{join}/ns/net")
            self.assertNotEqual(namespace, os.readlink("/proc/self/ns/net"))

            # The printed line joins the namespace while the command runs, which is ready once
            # the line is out: its route is there, the receiver's membership shows there, and a
            # line sent from there reaches the receiver.
            routes = subprocess.run(["nsenter", "--target", join, "--net", "ip", "route"],
                                    capture_output=True, timeout=20).stdout
            self.assertIn(b"224.0.0.0/4 dev lo", routes)
            def joined():
                shown = subprocess.run(["nsenter", "--target", join, "--net",
                                        "ip", "maddr", "show", "dev", "lo"],
                                       capture_output=True, timeout=20)
                return GROUP.encode() in shown.stdout
            wait_until(joined, timeout=20, what="orvane to join the group in the namespace")
            # A joined process sees the caller's /proc, which lacks the ids of its own process
            # namespace; the leak checker of a sanitizer build looks itself up there and fails.
            sent = subprocess.run(printed + [QUELLIS], input=b"through the line\n",
                                  capture_output=True, timeout=20,
                                  env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
            self.assertEqual(sent.returncode, 0, sent)
            run.wait_for_output(rb"\[UDP/127\.0\.0\.1:\d+\] through the line\r\n")
            self.assertTrue(processes_in(namespace))

            os.write(run.master, b"\x03")  # Ctrl-C
            status = int(run.wait_for_output(rb"ended with (\d+)\r\n").group(1))
            left = processes_in(namespace)
            kill_leftovers(left)
            self.assertEqual(left, [], "processes left running in the namespace")
            self.assertNotEqual(status, 0)
        finally:
            run.close()
            if namespace is not None:
                kill_leftovers(processes_in(namespace))

    @unittest.skipIf(os.environ.get("MEMCHECK") == "1",
                     "Ctrl-C ends unshare too, which takes the namespace down with SIGKILL at "
                     "once: the receivers then leave no memcheck report")
    def test_ctrl_c_ends_what_joined_through_the_line(self):
        # A receiver in the in_netns terminal, a second one in another terminal, started with
        # the printed line as the user copies it. Ctrl-C in the first ends both.
        run = InNetnsTerminal([ORVANE])
        joined = None
        namespace = None
        try:
            line = run.wait_for_output(JOIN + rb"\r\n")
            target = line.group(2).decode()
            namespace = os.readlink(f"/proc/{target}/ns/net")
            command = line.group(0).decode().split(": ", 2)[2].strip()
            argv = shlex.split(command)
            argv[argv.index("PROGRAM")] = ORVANE
            joined = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      env=c_locale_env(), start_new_session=True)
            wait_until(lambda: members_in(target) == 2, timeout=20,
                       what="both receivers to join the group in the namespace")

            os.write(run.master, b"\x03")  # Ctrl-C
            run.wait_for_output(rb"ended with (\d+)\r\n")
            try:
                joined.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.fail("the receiver joined through the line outlived Ctrl-C")
            left = processes_in(namespace)
            kill_leftovers(left)
            self.assertEqual(left, [], "processes left running in the namespace")
        finally:
            run.close()
            if joined is not None:
                end_process(joined)
            if namespace is not None:
                kill_leftovers(processes_in(namespace))


def start_time(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[19]


class JoinTest(unittest.TestCase):
    def test_a_line_that_names_no_namespace_of_in_netns_is_refused(self):
        # The printed line rerun after its namespace has gone: the id ended, or is another
        # process's now; and an id in the caller's own namespace. The command never runs.
        ended = subprocess.Popen(["true"])
        ended_start = start_time(ended.pid)
        ended.wait()
        here = os.getpid()
        cases = {
            "ended": (f"{ended.pid}:{ended_start}", b"has ended"),
            "another process": (f"{here}:{int(start_time(here)) + 1}", b"is not the one"),
            "own namespace": (f"{here}:{start_time(here)}", b"own network namespace"),
            "no start time": (f"{here}", b"wants PID:START"),
            "empty": ("", b"wants PID:START"),
        }
        for name, (target, why) in cases.items():
            with self.subTest(name):
                done = subprocess.run([IN_NETNS, "--join", target, "sh", "-c", "echo ran"],
                                      capture_output=True, timeout=20)
                self.assertEqual((done.returncode, done.stdout), (1, b""))
                self.assertIn(why, done.stderr)
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)

    @unittest.skipIf(os.environ.get("MEMCHECK") == "1", "no program of the project runs here")
    def test_ctrl_c_asks_what_joined_to_end_and_its_terminal_is_put_back(self):
        # The joined program, on a terminal of its own, sets it raw and ends on SIGTERM without
        # putting it back; a SIGKILL would have left no word from its trap.
        run = InNetnsTerminal(["sleep", "600"])
        master, slave = pty.openpty()
        joined = None
        try:
            line = run.wait_for_output(JOIN + rb"\r\n")
            argv = shlex.split(line.group(0).decode().split(": ", 2)[2].strip())
            program = ('stty raw -echo; trap "echo asked to end; exit 0" TERM; echo ready; '
                       'while :; do sleep 1 & wait $!; done')
            argv[argv.index("PROGRAM"):] = ["sh", "-c", program]
            before = termios.tcgetattr(slave)
            joined = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave,
                                      env=c_locale_env(), start_new_session=True,
                                      preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
            shown = read_terminal(master, b"ready")
            os.write(run.master, b"\x03")  # Ctrl-C
            run.wait_for_output(rb"ended with (\d+)\r\n")
            self.assertEqual(joined.wait(timeout=20), 0)
            shown = read_terminal(master, b"asked to end", shown)
            self.assertEqual(termios.tcgetattr(slave), before)
        finally:
            run.close()
            if joined is not None:
                end_process(joined)
            os.close(master)
            os.close(slave)

    @unittest.skipIf(os.environ.get("MEMCHECK") == "1", "no program of the project runs here")
    def test_a_closed_terminal_asks_what_is_left_to_end_first(self):
        # The terminal of in_netns closes: its shell ends with the hang-up, and the command with
        # the hang-up passed on to the terminal's foreground. What joined, and a job the command
        # started that a hang-up does not end (as nohup starts it), get SIGTERM, not SIGKILL at
        # once: each says so in a file of its own, and ends by itself.
        with tempfile.TemporaryDirectory() as folder:
            def program(name):
                said = os.path.join(folder, name)
                return (f'trap "" HUP; trap "echo asked to end >{said}; exit 0" TERM; '
                        f'echo ready >{said}.ready; while :; do sleep 1 & wait $!; done')
            def ready(name):
                return os.path.exists(os.path.join(folder, f"{name}.ready"))
            command = f"sh -c '{program('started')}' & exec sleep 600"
            run = InNetnsTerminal(["sh", "-c", command])
            joined = None
            try:
                line = run.wait_for_output(JOIN + rb"\r\n")
                argv = shlex.split(line.group(0).decode().split(": ", 2)[2].strip())
                argv[argv.index("PROGRAM"):] = ["sh", "-c", program("joined")]
                joined = subprocess.Popen(argv, stdin=subprocess.DEVNULL, env=c_locale_env(),
                                          start_new_session=True)
                wait_until(lambda: ready("started") and ready("joined"), timeout=20,
                           what="both programs to set their traps")
                os.close(run.master)  # the terminal closes
                run.master = None
                self.assertEqual(joined.wait(timeout=20), 0)
                self.assertEqual(run.proc.wait(timeout=20), -signal.SIGHUP)
                # The shell ends at once; in_netns, once what it started has ended.
                wait_until(lambda: process_gone(int(line.group(2))), timeout=20,
                           what="in_netns to end")
                for name in ("started", "joined"):
                    with open(os.path.join(folder, name)) as said:
                        self.assertEqual(said.read(), "asked to end\n", name)
            finally:
                run.close()
                if joined is not None:
                    end_process(joined)


def read_terminal(master, wanted, got=b"", timeout=20.0):
    """What a terminal shows, read until it holds wanted."""
    deadline = time.monotonic() + timeout
    while wanted not in got:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"wanted {wanted!r}, terminal shows {got!r}")
        if select.select([master], [], [], min(left, 0.1))[0]:
            got += os.read(master, 65536)
    return got


if __name__ == "__main__":
    main()
