"""orvane's end when its write to standard output blocks with nothing written: the reader takes
nothing and the pipe is full. The moment is made exactly with ptrace: orvane is held at the
entry of its write while the pipe is filled behind its back, and the signal comes at a chosen
point. Either way it must end, by the signal, without a reader."""
import ctypes
import fcntl
import os
import signal
import struct
import unittest

from harness import (TERMINATE_TIMEOUT, WAIT_SYSCALLS, Orvane, main, send_from, wait_until)

PTRACE_SYSCALL = 24
PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
PTRACE_GET_SYSCALL_INFO = 0x420e
PTRACE_O_TRACESYSGOOD = 1
SYSCALL_INFO_ENTRY, SYSCALL_INFO_EXIT = 1, 2
WALL = 0x40000000
WRITE = {"x86_64": 1, "aarch64": 64}.get(os.uname().machine)
POLLS = {"x86_64": {7, 271}, "aarch64": {73}}.get(os.uname().machine, set())

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.restype = ctypes.c_long
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]


def ptrace(request, pid, addr=0, data=0):
    result = libc.ptrace(request, pid, addr, data)
    if result < 0:
        code = ctypes.get_errno()
        raise OSError(code, f"ptrace({request:#x}): {os.strerror(code)}")
    return result


class Tracee:
    """A process held by ptrace, stopped at each system call's entry and exit, and at each signal
    on its way to it."""

    def __init__(self, pid):
        self.pid = pid
        try:
            ptrace(PTRACE_SEIZE, pid, 0, PTRACE_O_TRACESYSGOOD)
        except OSError as error:
            raise unittest.SkipTest(f"ptrace is not allowed here: {error}")
        ptrace(PTRACE_INTERRUPT, pid)
        self.wait()
        self.attached = True

    def wait(self):
        """The next stop: ('entry', nr, args), ('exit', rval), ('signal', signo), ('other',)."""
        _, status = os.waitpid(self.pid, WALL)
        if not os.WIFSTOPPED(status):
            raise AssertionError(f"orvane ended while traced (status {status:#x})")
        stop = os.WSTOPSIG(status)
        if stop == signal.SIGTRAP | 0x80:
            info = ctypes.create_string_buffer(128)
            ptrace(PTRACE_GET_SYSCALL_INFO, self.pid, len(info), ctypes.addressof(info))
            op = info.raw[0]
            if op == SYSCALL_INFO_ENTRY:
                nr, *args = struct.unpack_from("<7Q", info.raw, 24)
                return ("entry", nr, args)
            if op == SYSCALL_INFO_EXIT:
                return ("exit", struct.unpack_from("<q", info.raw, 24)[0])
        if status >> 16 == 0 and stop not in (signal.SIGTRAP, signal.SIGSTOP):
            return ("signal", stop)
        return ("other",)

    def cont(self, signo=0):
        ptrace(PTRACE_SYSCALL, self.pid, 0, signo)

    def resume(self, signo=0):
        self.cont(signo)
        return self.wait()

    def until(self, wanted, running=False, limit=100000):
        """Resumes (unless it runs already) until a stop that wanted(stop) accepts, which it
        returns; a signal met on the way is passed on."""
        stop = self.wait() if running else self.resume()
        for _ in range(limit):
            if wanted(stop):
                return stop
            stop = self.resume(stop[1] if stop[0] == "signal" else 0)
        raise AssertionError(f"no wanted stop in {limit} stops")

    def detach(self):
        if self.attached:
            self.attached = False
            try:
                ptrace(PTRACE_DETACH, self.pid)
            except ProcessLookupError:  # killed already, after a failure
                pass

    def first_pollfd(self, address):
        with open(f"/proc/{self.pid}/mem", "rb") as mem:
            mem.seek(address)
            return struct.unpack("<i", mem.read(4))[0]


def is_sigterm(stop):
    return stop[0] == "signal" and stop[1] == signal.SIGTERM


def is_write_to_output(stop):
    return stop[0] == "entry" and stop[1] == WRITE and stop[2][0] == 1


class BlockedWriteTest(unittest.TestCase):
    def setUp(self):
        if WRITE is None or not POLLS or not WAIT_SYSCALLS:
            self.skipTest(f"the system calls of {os.uname().machine} are not known here")
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
        self.read_end = read_end
        self.size = fcntl.fcntl(write_end, fcntl.F_GETPIPE_SZ)
        # A second writer of the same pipe, which fills it while orvane is held.
        self.filler = os.open(f"/proc/self/fd/{write_end}", os.O_WRONLY | os.O_NONBLOCK)
        self.orvane = Orvane(stdout=write_end)
        os.close(write_end)
        self.tracee = None

    def tearDown(self):
        if self.tracee is not None and self.tracee.attached:
            # Leaves it stopped: the SIGKILL below still ends it.
            self.orvane.proc.kill()
            self.tracee.detach()
        self.orvane.proc.kill()
        self.orvane.proc.wait(timeout=TERMINATE_TIMEOUT)
        self.orvane.proc.stderr.close()
        os.close(self.filler)
        os.close(self.read_end)

    def fill_pipe(self):
        while True:
            try:
                os.write(self.filler, b"f" * 1000)
            except BlockingIOError:
                break
        while True:
            try:
                os.write(self.filler, b"f")
            except BlockingIOError:
                break
        queued = struct.unpack("i", fcntl.ioctl(self.read_end, 0x541B, b"\0" * 4))[0]  # FIONREAD
        self.assertEqual(queued, self.size)

    def assert_ends_by_sigterm(self):
        self.tracee.detach()
        self.assertEqual(self.orvane.proc.wait(timeout=TERMINATE_TIMEOUT), -signal.SIGTERM)
        self.assertEqual(self.orvane.proc.stderr.read(), b"")

    def test_a_signal_while_the_write_waits_cuts_it_short(self):
        self.tracee = Tracee(self.orvane.proc.pid)
        send_from(b"hello")
        self.tracee.until(is_write_to_output)
        self.fill_pipe()
        self.tracee.cont()  # into the write, which waits for room that never comes
        wait_until(lambda: blocked_in_write(self.orvane.proc.pid), timeout=TERMINATE_TIMEOUT,
                   what="orvane to wait in write()")
        os.kill(self.orvane.proc.pid, signal.SIGTERM)
        # The write gives up, and what follows is a wait for the reader: not the same write again,
        # as it would be were the signal caught so that calls restart.
        self.tracee.until(is_sigterm, running=True)
        self.tracee.cont(signal.SIGTERM)
        stop = self.tracee.until(lambda stop: is_write_to_output(stop) or
                                 (stop[0] == "entry" and stop[1] in WAIT_SYSCALLS), running=True)
        self.assertFalse(is_write_to_output(stop), "the write began again after the signal")
        self.assert_ends_by_sigterm()

    def test_a_write_that_begins_just_after_the_signal_ends_too(self):
        self.tracee = Tracee(self.orvane.proc.pid)
        send_from(b"hello")
        # The wait for room in the output, which finds some; the signal comes right after it,
        # before the write begins, and the pipe is full by the time it does.
        self.tracee.until(lambda stop: stop[0] == "entry" and stop[1] in POLLS and
                          self.tracee.first_pollfd(stop[2][0]) == 1)
        stop = self.tracee.resume()
        self.assertEqual(stop[0], "exit")
        self.assertEqual(stop[1], 1)
        os.kill(self.orvane.proc.pid, signal.SIGTERM)
        self.tracee.until(is_sigterm)
        self.tracee.cont(signal.SIGTERM)
        self.tracee.until(is_write_to_output, running=True)
        self.fill_pipe()
        self.assert_ends_by_sigterm()


def blocked_in_write(pid):
    with open(f"/proc/{pid}/stat") as f:
        state = f.read().rsplit(")", 1)[1].split()[0]
    with open(f"/proc/{pid}/syscall") as f:
        call = f.read().split()
    return state == "S" and bool(call) and call[0] == str(WRITE)


if __name__ == "__main__":
    main()
