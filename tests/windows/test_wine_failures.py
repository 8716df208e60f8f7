"""The Windows programs under Wine when their output fails or their set-up does."""
import socket
import subprocess
import sys
import time
import unittest

import wine_prefix
from wine_prefix import ORVANE_EXE, QUELLIS_EXE

from harness import (PORT, end_process, group_members, group_receiver, receive_all, send_from,
                     wait_until)


wine = None
setUpModule, tearDownModule = wine_prefix.for_module(globals())


class OutputFailureTest(unittest.TestCase):
    LINES = [b"one", b"two", b"three", b"four"]

    def test_sender_sends_every_line_without_its_output(self):
        # Standard output on a full disk, or a pipe whose reader has gone before the first
        # prompt: every line still goes out, and the status tells that every send did.
        for name in ("a full disk", "a reader gone"):
            with self.subTest(name), group_receiver() as peer:
                full = open("/dev/full", "wb") if name == "a full disk" else None
                proc = subprocess.Popen(wine.command(QUELLIS_EXE), stdin=subprocess.PIPE,
                                        stdout=full or subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=wine.env, preexec_fn=wine_prefix.die_with_test)
                try:
                    if full:
                        full.close()
                    else:
                        proc.stdout.close()
                    _, stderr = proc.communicate(b"\r\n".join(self.LINES) + b"\r\n",
                                                 timeout=60)
                finally:
                    end_process(proc, timeout=30)
                got = [payload for payload, _, _ in receive_all(peer)]
                self.assertEqual((proc.returncode, stderr, got), (0, b"", self.LINES))

    def test_receiver_on_a_full_disk(self):
        members = group_members()
        with open("/dev/full", "wb") as full:
            proc = subprocess.Popen(wine.command(ORVANE_EXE), stdin=subprocess.DEVNULL,
                                    stdout=full, stderr=subprocess.PIPE, env=wine.env,
                                    preexec_fn=wine_prefix.die_with_test)
        try:
            wait_until(lambda: group_members() > members, timeout=60,
                       what="orvane.exe to join the group")
            send_from(b"first")
            _, stderr = proc.communicate(timeout=60)
        finally:
            end_process(proc, timeout=30)
        self.assertEqual(proc.returncode, 255)
        self.assertRegex(stderr, rb"\Aorvane: listening on lo 127\.0\.0\.1\r\n"
                                 rb"orvane: write\(\): [^\r\n]+\r\n\Z")
        print(f"\nwrite() report: {stderr!r}", file=sys.stderr)
        wait_until(lambda: group_members() <= members, timeout=60,
                   what="the wineserver to close orvane.exe's socket")


    def test_receiver_whose_reader_ends(self):
        # orvane.exe | head -n 1: Windows tells a program nothing of a pipe's reader that has
        # gone, so the receiver ends at the write of the next datagram, as one whose reader has
        # gone: 255 and no line.
        members = group_members()
        proc = subprocess.Popen(wine.command(ORVANE_EXE), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=wine.env,
                                preexec_fn=wine_prefix.die_with_test)
        head = subprocess.Popen(["head", "-n", "1"], stdin=proc.stdout, stdout=subprocess.PIPE)
        proc.stdout.close()
        try:
            wait_until(lambda: group_members() > members, timeout=60,
                       what="orvane.exe to join the group")
            port = send_from(b"first")
            self.assertEqual(head.communicate(timeout=60)[0],
                             b"[UDP/127.0.0.1:%d] first\r\n" % port)
            send_from(b"second")
            _, stderr = proc.communicate(timeout=60)
        finally:
            end_process(proc, timeout=30)
            end_process(head, timeout=30)
        self.assertEqual((proc.returncode, stderr),
                         (255, b"orvane: listening on lo 127.0.0.1\r\n"))
        wait_until(lambda: group_members() <= members, timeout=60,
                   what="the wineserver to close orvane.exe's socket")


class FatalErrorTest(unittest.TestCase):
    def test_bind_failure_goes_to_stderr_without_a_desktop(self):
        # A port held without SO_REUSEADDR: Wine fails the bind with WSAEACCES (10013).
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            holder.bind(("", PORT))
            started = time.monotonic()
            done = wine.run(ORVANE_EXE)
        finally:
            holder.close()
        self.assertEqual(done.returncode, 255)  # exit(-1)
        self.assertEqual(done.stdout, b"")
        # Wine's own text for this code, in the prefix's English setting, and its number.
        self.assertEqual(done.stderr, b"orvane: bind(): Access denied. (10013)\r\n")
        print(f"\nbind() report in {time.monotonic() - started:.2f} s", file=sys.stderr)


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    unittest.main()
