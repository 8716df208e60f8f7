"""Floods: orvane under 200,000 datagrams of random sizes and bytes, and quellis under 10 MB of
random input. Prints its figures on standard error (counts, peak memory, times)."""
import codecs
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import (GROUP, MESSAGE_MAX, NO_DROP_COUNT, PORT, PROMPT_UTF8,  # noqa: E402
                     QUELLIS, RECEIVE_DROP_COUNT, Orvane, OutputReader, c_locale_env,
                     group_receiver, main, sent_utf8, udp_socket)

SANITIZED = os.environ.get("SANITIZED") == "1"
UDP_MAX = 65507
BOM = b"\xef\xbb\xbf"
DATAGRAMS = 200_000
FIRST_LOOK = 20_000
SO_RCVBUFFORCE = getattr(socket, "SO_RCVBUFFORCE", 33)
TOO_LONG = b"[recvfrom()] Message too long\n"
LOST = re.compile(rb"\[recvfrom\(\)\] (\d+) datagrams? dropped by the system\n")
TAG = re.compile(rb"#(\d{6})\|")


def figure(text):
    print(f"  {text}", file=sys.stderr, flush=True)


def peak_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


def tag(seq):
    return b"#%06d|" % seq


class ReceiverFloodTest(unittest.TestCase):
    def test_every_dequeued_datagram_gives_one_line_and_memory_stays_flat(self):
        rng = random.Random(5)
        pool = rng.randbytes(2 * UDP_MAX)
        # What each datagram must print as, by sequence number: its text up to the first NUL, or
        # None when it is longer than a receive takes.
        expected = []
        orvane = Orvane()
        reader = OutputReader(orvane.proc.stdout.fileno())
        reader.start()
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sender.bind(("127.0.0.1", 0))
            port = sender.getsockname()[1]
            started = time.monotonic()
            rss = {}
            for seq in range(DATAGRAMS):
                pick = rng.random()
                if pick < 0.4:
                    size = rng.randint(0, MESSAGE_MAX)
                elif pick < 0.5:
                    size = rng.randint(MESSAGE_MAX + 1, 2 * MESSAGE_MAX)
                else:
                    size = rng.randint(0, UDP_MAX)
                if size <= len(tag(seq)):
                    payload = tag(seq)[:size]
                else:
                    at = rng.randrange(len(pool) - size)
                    payload = tag(seq) + pool[at:at + size - len(tag(seq))]
                expected.append(payload.split(b"\0")[0] if size <= MESSAGE_MAX else None)
                sender.sendto(payload, (GROUP, PORT))
                if seq + 1 in (FIRST_LOOK, DATAGRAMS):
                    reader.wait_quiet()
                    rss[seq + 1] = peak_rss_kb(orvane.proc.pid)
            sending = time.monotonic() - started
            # A last datagram once all is quiet: orvane is still there and still printing.
            expected.append(tag(DATAGRAMS) + b"end")
            sender.sendto(expected[-1], (GROUP, PORT))
            last_line = b"[UDP/127.0.0.1:%d] " % port + expected[-1] + b"\n"
            deadline = time.monotonic() + 30
            while not reader.data().endswith(last_line) and time.monotonic() < deadline:
                time.sleep(0.05)
            drops = udp_socket(orvane.proc.pid)[1] if orvane.proc.poll() is None else None
            if orvane.proc.poll() is not None:
                self.fail(f"orvane ended with {orvane.proc.returncode}: "
                          f"{orvane.proc.stderr.read()[-4000:]!r}")
        finally:
            sender.close()
            # Its output ends with it; the reader must be done before the pipe is closed.
            if orvane.proc.poll() is None:
                orvane.proc.terminate()
            reader.join(timeout=10)
            orvane.stop()
        output = reader.data()
        self.assertTrue(output.endswith(last_line), output[-200:])

        printed, short, errors, reported = self.check_output(output, expected, port)
        lost = DATAGRAMS + 1 - printed - errors
        oversized = sum(1 for e in expected if e is None)
        figure(f"flood: sent {DATAGRAMS + 1} ({oversized} over {MESSAGE_MAX} bytes) in "
               f"{sending:.1f} s; printed {printed} ({short} shorter than a tag), "
               f"recvfrom() lines {errors}, lost {lost}, reported lost {reported}, "
               f"socket's drops {drops}")
        figure(f"peak RSS (VmHWM): {rss[FIRST_LOOK]} kB after {FIRST_LOOK}, "
               f"{rss[DATAGRAMS]} kB after {DATAGRAMS}" + (" (sanitized build)" if SANITIZED
                                                           else ""))
        # Every datagram that reached the socket gives a line, an error line or a count; where
        # orvane cannot count, the rest are exactly those the socket dropped, untold.
        self.assertEqual(lost, drops)
        with self.subTest("the lost datagrams are reported"):
            if not RECEIVE_DROP_COUNT:
                self.assertEqual(reported, 0)
                self.skipTest(NO_DROP_COUNT)
            self.assertEqual(reported, lost)
        self.assertGreater(printed, 1000)
        if not SANITIZED:
            # Flat: nothing grows with the datagrams; a few pages of slack for the system.
            self.assertLessEqual(rss[DATAGRAMS] - rss[FIRST_LOOK], 64, rss)

    def check_output(self, output, expected, port):
        """Walks the output line by line against what was sent. Each printed line must be one sent
        datagram's text exactly, in the order sent; between two of them, there can be no more
        recvfrom() lines than oversized datagrams were sent. Lines that count lost datagrams may
        come anywhere; their counts are added up."""
        prefix = b"[UDP/127.0.0.1:%d] " % port
        anchors = [-1]       # sequence numbers of lines that carry a whole tag, in order
        between = [[0, []]]  # after each anchor: recvfrom() lines, short texts
        at = printed = short = errors = reported = 0
        while at < len(output):
            counted = LOST.match(output, at)
            if counted:
                self.assertGreater(int(counted.group(1)), 0)
                reported += int(counted.group(1))
                at = counted.end()
                continue
            if output.startswith(TOO_LONG, at):
                at += len(TOO_LONG)
                between[-1][0] += 1
                errors += 1
                continue
            self.assertEqual(output[at:at + len(prefix)], prefix, output[at:at + 100])
            at += len(prefix)
            printed += 1
            found = TAG.match(output, at)
            if found:
                seq = int(found.group(1))
                self.assertGreater(seq, anchors[-1], "out of order")
                text = expected[seq]
                self.assertIsNotNone(text, f"datagram {seq} is oversized, yet printed")
                self.assertEqual(output[at:at + len(text) + 1], text + b"\n", seq)
                at += len(text) + 1
                anchors.append(seq)
                between.append([0, []])
            else:
                end = output.index(b"\n", at)
                between[-1][1].append(output[at:end])
                short += 1
                at = end + 1
        anchors.append(len(expected))
        for i, (too_long, shorts) in enumerate(between):
            low, high = anchors[i], anchors[i + 1]
            self.assertLessEqual(too_long, sum(1 for s in range(low + 1, high)
                                               if expected[s] is None), (low, high))
            candidates = iter(expected[s] for s in range(low + 1, high)
                              if expected[s] is not None and len(expected[s]) < len(tag(0)))
            for text in shorts:  # each one a different tiny datagram, in order
                self.assertIn(text, candidates, (low, high))
        return printed, short, errors, reported


# Text that the sender cuts between characters: Korean letters (똠's CP949 trail byte is ASCII's
# 'c') among ASCII, in UTF-8 or in CP949.
TEXT_CHARACTERS = "가나다라마바사아자차카타파하똠 abc"


def line_plan(rng, size):
    """Random input of about `size` bytes, cut into lines so that no message on the way is empty
    (which would end the sender early): no NUL at the start of a full piece. Some lines are a
    multiple of a full piece long; some are Korean text in UTF-8 or CP949, long ones too. Line ends
    are LF or CR LF at random; a CR that ends a line's text is followed by CR LF, so that it stays
    part of the text. The input starts with a UTF-8 byte-order mark."""
    parts, total = [BOM], len(BOM)
    while total < size:
        length = rng.randint(1, 200) if rng.random() < 0.7 else rng.randint(1, 2000)
        if rng.random() < 0.02:
            length = MESSAGE_MAX * rng.randint(1, 3)
        if rng.random() < 0.2:
            text = "".join(rng.choice(TEXT_CHARACTERS) for _ in range(length // 2 + 1))
            text = bytearray(text.encode(rng.choice(("utf-8", "cp949"))))
        else:
            text = bytearray(rng.randbytes(length).replace(b"\n", b"\t"))
        for piece in range(0, len(text), MESSAGE_MAX):
            if text[piece] == 0:
                text[piece] = 1
        end = b"\r\n" if text[-1] == 13 or rng.random() < 0.5 else b"\n"
        parts.append(bytes(text) + end)
        total += len(text) + len(end)
    parts.append(b"last line without a line feed")
    return b"".join(parts)


def held_back(piece, charset):
    """How many bytes at the end of the piece start a character of the set that the piece cuts
    short, the bytes before being all of that set; None where the piece is not of that set."""
    decoder = codecs.getincrementaldecoder(charset)()
    try:
        decoder.decode(piece, final=False)
    except UnicodeDecodeError:
        return None
    return len(decoder.getstate()[0])


def piece_length(piece):
    """Where a full piece of a long line ends: before a last character that it cuts short, when it
    is UTF-8 up to that character; failing that, when it is CP949 up to a lone lead byte, before
    that byte; else after all of it."""
    for charset in ("utf-8", "cp949"):
        held = held_back(piece, charset)
        if held is not None:
            return len(piece) - held
    return len(piece)


def messages_by_the_rules(data):
    """The datagrams the sender makes of its input: a byte-order mark at the start left out;
    CR LF read as LF; pieces of at most MESSAGE_MAX bytes through a line feed, a full piece ending
    between characters (piece_length), a line feed right after a full piece being that piece's
    line end;
    each piece's text up to its first NUL, less one final line feed; the first empty one ends it.
    Returns the messages and how much of the input they took."""
    text = data.replace(b"\r\n", b"\n")
    if text.startswith(BOM):
        text = text[len(BOM):]
    messages, at = [], 0
    while at < len(text):
        lf = text.find(b"\n", at, at + MESSAGE_MAX)
        if lf >= 0:
            end = lf + 1
        else:
            piece = text[at:at + MESSAGE_MAX]
            end = at + (piece_length(piece) if len(piece) == MESSAGE_MAX else len(piece))
        message = text[at:end].split(b"\0")[0]
        if message.endswith(b"\n"):
            message = message[:-1]
        if not message:
            break
        messages.append(message)
        full = end - at == MESSAGE_MAX
        at = end
        if lf < 0 and full and text[at:at + 1] == b"\n":
            at += 1
    return messages, at, len(text)


class SenderFloodTest(unittest.TestCase):
    def test_ten_megabytes_of_random_input(self):
        rng = random.Random(7)
        data = line_plan(rng, 10 * 1024 * 1024)
        expected, taken, total = messages_by_the_rules(data)
        self.assertEqual(taken, total, "the input plan would end the sender early")
        # The plan's text cuts some pieces short, between characters, in either set.
        cut_short = (MESSAGE_MAX - 2, MESSAGE_MAX - 1)
        self.assertGreater(sum(1 for m in expected if len(m) in cut_short), 10)

        got = []
        with group_receiver() as peer, tempfile.TemporaryFile() as out:
            try:
                peer.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 256 << 20)
            except PermissionError:
                peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 << 20)
            peer.settimeout(0.5)
            done = threading.Event()

            def receive():
                while not done.is_set() or len(got) < len(expected):
                    try:
                        got.append(peer.recv(70000))
                    except socket.timeout:
                        if done.is_set():
                            return

            receiver = threading.Thread(target=receive, daemon=True)
            receiver.start()
            started = time.monotonic()
            run = subprocess.run([QUELLIS], input=data, stdout=out, stderr=subprocess.PIPE,
                                 env=c_locale_env(), timeout=300)
            elapsed = time.monotonic() - started
            done.set()
            receiver.join(timeout=30)
            out.seek(0)
            stdout = out.read()
        figure(f"sender: {len(data)} bytes of input, {len(expected)} datagrams expected, "
               f"{len(got)} received, {elapsed:.1f} s")
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(len(got), len(expected))
        self.assertTrue(got == expected, "the datagrams differ from the rules' cut")
        self.assertEqual(b"".join(got), b"".join(expected))
        self.assertTrue(stdout == PROMPT_UTF8 + b"".join(sent_utf8(len(m)) + PROMPT_UTF8
                                                         for m in expected),
                        "the confirmations differ")


if __name__ == "__main__":
    main()
