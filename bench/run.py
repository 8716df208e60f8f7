#!/usr/bin/env python3
"""Speed, latency and footprint of quellis and orvane, side by side with a tight C loop and with
socat and python3, in one run. Meant to be started by bench/run, inside a network namespace of
its own; it refuses to run where the machine's real network is visible.

    run.py BUILD_DIR [--quick] [--other-orvane=PATH] [sender] [end-to-end] [receiver]
           [instructions] [latency] [footprint] [terminal] [churn]

BUILD_DIR holds quellis and orvane, and bench/ under it the helper programs that bench/run built.
Prints markdown tables on standard output; the machine is shared, so read the ratios, which
compare programs measured one right after the other, rather than the absolute figures.
"""
import contextlib
import fcntl
import os
import pty
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

BUILD = os.path.abspath(sys.argv[1])
QUICK = "--quick" in sys.argv
# --other-orvane=PATH puts a second build of orvane beside the first, to compare a change.
OTHER_ORVANE = next((a.split("=", 1)[1] for a in sys.argv if a.startswith("--other-orvane=")), None)
QUELLIS = os.path.join(BUILD, "quellis")
ORVANE = os.path.join(BUILD, "orvane")
BIN = os.path.join(BUILD, "bench")


def tool(name):
    return os.path.join(BIN, name)


STATIC = os.path.join(BIN, "static")  # the programs linked statically, where bench/run built them
TMP = tempfile.mkdtemp(prefix="bench.")
# A UTF-8 console, the same for every run: the locale decides what the programs load at start.
os.environ["LC_ALL"] = "C.UTF-8"
# The channel, which bench/run names.
GROUP = (os.environ["CHANNEL_GROUP"], int(os.environ["CHANNEL_PORT"]))
TTL = int(os.environ["CHANNEL_TTL"])
# The longest line that goes as one datagram with its line feed read in the same piece.
LONGEST_LINE = int(os.environ["CHANNEL_MESSAGE_MAX"]) - 1
# The group as /proc/net/igmp writes it: the address's four bytes read as one native integer.
GROUP_IGMP = "%08X" % struct.unpack("=I", socket.inet_aton(GROUP[0]))[0]
PY_SENDER = r"""
import os, socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, int(os.environ['CHANNEL_TTL']))
out, dest = sys.stdout.buffer, (os.environ['CHANNEL_GROUP'], int(os.environ['CHANNEL_PORT']))
prompt = '\n[보낼 데이터]'.encode()
done = ' 바이트를 보냈습니다.\n'.encode()
out.write(prompt)
for line in sys.stdin.buffer:
    if line.endswith(b'\n'):
        line = line[:-1]
    if not line:
        break
    out.write(b'%d' % s.sendto(line, dest) + done + prompt)
"""


def check_private_network():
    """Everything here sends to the group: make sure no interface but loopback exists."""
    with open("/proc/net/dev") as f:
        links = [line.split(":")[0].strip() for line in f if ":" in line]
    if links != ["lo"]:
        sys.exit("run.py: interfaces %s are visible: start it through bench/run, which runs it "
                 "in a private network namespace" % links)


def group_users():
    """How many sockets in this namespace have joined the group (its address as /proc shows it)."""
    with open("/proc/net/igmp") as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] == GROUP_IGMP:
                return int(fields[1])
    return 0


def wait_joined(users, proc=None):
    for _ in range(500):
        if group_users() >= users:
            return
        if proc is not None and proc.poll() is not None:
            raise RuntimeError("receiver ended before joining")
        time.sleep(0.01)
    raise RuntimeError("receiver did not join within 5 s")


def wait_left():
    for _ in range(500):
        if group_users() == 0:
            return
        time.sleep(0.01)
    raise RuntimeError("a receiver is still joined")


def read_report(path):
    with open(path) as f:
        return {k: int(v) for k, v in (item.split("=") for item in f.read().split())}


def report_path(name):
    return os.path.join(TMP, name + ".rusage")


def measured(name, cmd):
    """The command wrapped so that its cost lands in report_path(name)."""
    return [tool("rusage_run"), report_path(name)] + cmd


def stop(proc, timeout=10):
    proc.send_signal(signal.SIGTERM)
    return proc.communicate(timeout=timeout)


def make_input(lines, size):
    path = os.path.join(TMP, "in_%d_%d" % (lines, size))
    if not os.path.exists(path):
        with open(path, "wb") as f:
            for i in range(lines):
                head = b"L%08d " % i
                f.write(head + b"y" * (size - len(head)) + b"\n")
    return path


def sender_commands(size):
    return {
        "quellis": [QUELLIS],
        "tight loop": [tool("tight_sender")],
        # socat has no notion of lines: with a block size of one line and a file on standard input,
        # every read is one line, which goes out with its line feed (one byte more than the others).
        "socat": ["socat", "-u", "-b", str(size + 1), "STDIN",
                  "UDP4-SENDTO:%s:%d,ip-multicast-ttl=%d" % (GROUP + (TTL,))],
        "python3": [sys.executable, "-c", PY_SENDER],
    }


def run_sender(name, cmd, path, lines):
    counter = subprocess.Popen([tool("counter")], stdout=subprocess.PIPE)
    try:
        wait_joined(1, counter)
        with open(path, "rb") as stdin:
            subprocess.run(measured("send", cmd), stdin=stdin, stdout=subprocess.DEVNULL,
                           timeout=300, check=False)
        r = read_report(report_path("send"))
        time.sleep(0.05)
        got = int(stop(counter)[0])
    finally:
        if counter.poll() is None:
            counter.kill()
            counter.wait()
    wait_left()
    return {
        "rate": lines / (r["wall_us"] / 1e6),
        "cpu": (r["user_us"] + r["sys_us"]) / lines,
        "kernel": r["sys_us"] / max(1, r["user_us"] + r["sys_us"]),
        "received": got,
    }


def instructions(cmd, path):
    out = os.path.join(TMP, "callgrind.out")
    with open(path, "rb") as stdin:
        p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                           stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=600, check=False)
    m = re.search(rb"Collected : (\d+)", p.stderr)
    if not m:
        raise RuntimeError("no callgrind total for %s: %s" % (cmd, p.stderr[-500:]))
    return int(m.group(1))


def instructions_per_line(cmd, size):
    # The difference between two runs leaves out start-up and exit, which cost the same in both.
    few, many = (1000, 3000) if QUICK else (2000, 12000)
    a = instructions(cmd, make_input(few, size))
    b = instructions(cmd, make_input(many, size))
    return (b - a) / (many - few)


def bench_sender(out):
    # The tight loop and quellis run in every round; socat and python3, far slower, in fewer.
    rounds = 1 if QUICK else 7
    few_rounds = 1 if QUICK else 2
    cases = [(200000, 64), (100000, LONGEST_LINE)]
    if QUICK:
        cases = [(20000, 64), (10000, LONGEST_LINE)]
    out.append("## Sender: lines per second, stdin from a file, stdout to /dev/null, a counting "
               "receiver joined\n")
    out.append("Median of %d rounds (socat and python3: %d); the ratio is taken within each round "
               "against the tight loop run right beside it. User instructions per line from "
               "callgrind: the difference between runs of 2,000 and 12,000 lines.\n"
               % (rounds, few_rounds))
    out.append("| lines × bytes | program | lines/s | × tight loop | CPU µs/line | × tight loop "
               "| kernel share | user instructions/line | × tight loop |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for lines, size in cases:
        path = make_input(lines, size)
        cmds = sender_commands(size)
        results = {name: [] for name in cmds}
        for k in range(rounds):
            order = list(cmds)
            order = order[k % len(order):] + order[:k % len(order)]
            for name in order:
                if k < few_rounds or name in ("quellis", "tight loop"):
                    results[name].append(run_sender(name, cmds[name], path, lines))
        ipl = {name: instructions_per_line(cmd, size) for name, cmd in cmds.items()}
        for name in cmds:
            rs = results[name]
            tight = results["tight loop"]
            ratio = statistics.median(r["rate"] / t["rate"] for r, t in zip(rs, tight))
            cpu_ratio = statistics.median(r["cpu"] / t["cpu"] for r, t in zip(rs, tight))
            out.append("| %d × %d | %s | %.0f | %.2f | %.2f | %.2f | %.0f %% | %.0f | %.2f |" % (
                lines, size, name, statistics.median(r["rate"] for r in rs), ratio,
                statistics.median(r["cpu"] for r in rs), cpu_ratio,
                100 * statistics.median(r["kernel"] for r in rs), ipl[name],
                ipl[name] / ipl["tight loop"]))
        out.append("")


RECEIVERS = {
    "orvane > file": ([ORVANE], False),
    "orvane \\| pipe": ([ORVANE], True),
    "buffered loop > file": (["tight_receiver"], False),
    "buffered loop \\| pipe": (["tight_receiver"], True),
    "flushing loop > file": (["tight_receiver", "flush"], False),
    "flushing loop \\| pipe": (["tight_receiver", "flush"], True),
    "socat > file": (["socat", "-u", "UDP4-RECV:%d,ip-add-membership=%s:0.0.0.0,reuseaddr"
                      % (GROUP[1], GROUP[0]), "STDOUT"], False),
    # What a receiver that does no more than take datagrams loses: the floor for the others.
    "counting receiver": (["counter"], False),
}
FULL_RATE = 10 ** 9  # the blaster then sends as fast as it can


def receiver_command(cmd):
    return [tool(cmd[0])] + cmd[1:] if cmd[0] in ("tight_receiver", "counter") else cmd


@contextlib.contextmanager
def receiving(receiver, via_pipe, path):
    """Runs the receiver command, its output into the file at path, through cat when via_pipe;
    yields it once it has joined, and ends it (and cat) afterwards."""
    with open(path, "wb") as sink:
        cat = None
        stdout = sink
        if via_pipe:
            cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=sink)
            stdout = cat.stdin
        rcv = subprocess.Popen(receiver, stdout=stdout)
        try:
            wait_joined(1, rcv)
            yield rcv
        finally:
            if rcv.poll() is None:
                rcv.kill()
                rcv.wait()
            if cat is not None:
                cat.stdin.close()
                cat.wait()
    wait_left()


def run_receiver(cmd, via_pipe, rate, count):
    path = os.path.join(TMP, "received")
    with receiving(measured("recv", receiver_command(cmd)), via_pipe, path) as rcv:
        blast = subprocess.run([tool("blaster"), str(rate), str(count)],
                               stderr=subprocess.PIPE, timeout=120, check=True)
        time.sleep(0.3)  # whatever is still queued or held gets out
        stop(rcv)
    with open(path, "rb") as f:
        if cmd[0] == "counter":
            unique = int(f.read())  # it prints only its count
        else:
            seen = {int(m) for m in re.findall(rb"S(\d{8})x", f.read())}
            unique = len([s for s in seen if s < count])
    r = read_report(report_path("recv"))
    seconds = float(re.search(rb"seconds=([\d.]+)", blast.stderr).group(1))
    return {
        "loss": 1 - unique / count,
        "cpu": (r["user_us"] + r["sys_us"]) / max(1, unique),
        "achieved": count / seconds,
    }


def bench_receiver(out):
    rates = [50000, 100000, 200000, FULL_RATE]
    seconds = 0.5 if QUICK else 1.5
    rounds = 1 if QUICK else 2
    receivers = dict(RECEIVERS)
    if OTHER_ORVANE:
        receivers["other orvane > file"] = ([OTHER_ORVANE], False)
        receivers["other orvane \\| pipe"] = ([OTHER_ORVANE], True)
    out.append("## Receiver: paced sendmmsg blaster, 64-byte payloads with a unique sequence "
               "number\n")
    out.append("One sendmmsg call every 100 µs, %.1f s per run (at the full rate: %d datagrams, "
               "sent as fast as the blaster can). Loss: sequence numbers sent but not printed "
               "(the counting receiver: datagrams not counted). CPU: the receiver's user+system "
               "time per datagram printed. Median of %d rounds; the ratio is taken within each "
               "round against the buffered loop with the same kind of output.\n"
               % (seconds, full_count(seconds), rounds))
    out.append("| rate/s | receiver | sent/s | loss | CPU µs/datagram | × buffered loop |")
    out.append("|---:|---|---:|---:|---:|---:|")
    for rate in rates:
        count = full_count(seconds) if rate == FULL_RATE else int(rate * seconds)
        runs = {name: [] for name in receivers}
        for k in range(rounds):
            for name, (cmd, pipe) in receivers.items():
                runs[name].append(run_receiver(cmd, pipe, rate, count))
        for name, rs in runs.items():
            base = runs["buffered loop " + ("\\| pipe" if "pipe" in name else "> file")]
            out.append("| %s | %s | %.0f | %.2f %% | %.2f | %.2f |" % (
                "full" if rate == FULL_RATE else rate, name,
                statistics.median(r["achieved"] for r in rs),
                100 * statistics.median(r["loss"] for r in rs),
                statistics.median(r["cpu"] for r in rs),
                statistics.median(r["cpu"] / b["cpu"] for r, b in zip(rs, base))))
    out.append("")


def received_instructions(cmd, count):
    """The user instructions of a receiver (callgrind's total) that takes count datagrams from the
    blaster at 2,000/s, its output to a file, and how many it printed."""
    out = os.path.join(TMP, "callgrind.out")
    printed = os.path.join(TMP, "callgrind.printed")
    with open(printed, "wb") as sink:
        p = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                             stdout=sink, stderr=subprocess.PIPE)
    try:
        wait_joined(1, p)
        subprocess.run([tool("blaster"), "2000", str(count)], stderr=subprocess.DEVNULL,
                       timeout=600, check=True)
        time.sleep(0.5)
        stderr = stop(p, timeout=60)[1]
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    wait_left()
    m = re.search(rb"Collected : (\d+)", stderr)
    if not m:
        raise RuntimeError("no callgrind total for %s: %s" % (cmd, stderr[-500:]))
    with open(printed, "rb") as f:
        return int(m.group(1)), f.read().count(b"\n")


def bench_receiver_instructions(out):
    # Paced, so that each datagram is a batch of its own in every run: the batching, which would
    # otherwise vary from run to run, moves the figure more than the work of a line does.
    few, many = (500, 1500) if QUICK else (2000, 12000)
    receivers = [("orvane", [ORVANE]), ("orvane -t", [ORVANE, "-t"])]
    if OTHER_ORVANE:
        receivers += [("other orvane", [OTHER_ORVANE]), ("other orvane -t", [OTHER_ORVANE, "-t"])]
    out.append("## Receiver: user instructions per datagram\n")
    out.append("From callgrind: the difference between runs of %d and %d datagrams of 64 bytes at "
               "2,000/s, output to a file.\n" % (few, many))
    out.append("| receiver | user instructions/datagram | printed of %d |" % many)
    out.append("|---|---:|---:|")
    for name, cmd in receivers:
        a, _ = received_instructions(cmd, few)
        b, printed = received_instructions(cmd, many)
        out.append("| %s | %.0f | %d |" % (name, (b - a) / (many - few), printed))
    out.append("")


# The routes changed beside an idle receiver, as lines of `ip -batch`: each number n adds a route
# and the next takes it away. Routes to unicast networks cannot move the group's; a route to the
# group's own /24 can, and the receiver must look at the interfaces for it.
CHURNS = {
    "routes to unicast networks": lambda n: "route %s 10.77.%d.0/24 dev lo" % (
        "add" if n % 2 == 0 else "del", n // 2 % 250),
    "a route that can move the group's": lambda n: "route %s %s/24 dev lo" % (
        "add" if n % 2 == 0 else "del", GROUP[0].rsplit(".", 1)[0] + ".0"),
}


def idle_beside_churn(cmd, churn, rate, seconds):
    """The share of one core that the receiver cmd uses, idle for seconds while churn (of CHURNS,
    or None for none) changes rate routes a second, and how many changes were made."""
    made = 0
    with receiving(measured("churn", receiver_command(cmd)), False,
                   os.path.join(TMP, "churned")) as rcv:
        changer = subprocess.Popen(["ip", "-batch", "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL)
        started = time.monotonic()
        try:
            while churn is not None and time.monotonic() - started < seconds:
                changer.stdin.write((CHURNS[churn](made) + "\n").encode())
                changer.stdin.flush()
                made += 1
                time.sleep(max(0.0, started + made / rate - time.monotonic()))
            time.sleep(max(0.0, started + seconds - time.monotonic()))
        finally:
            changer.stdin.close()
            changer.wait(timeout=30)
        stop(rcv)
    r = read_report(report_path("churn"))
    return (r["user_us"] + r["sys_us"]) / r["wall_us"], made


def routes_batch(verb, count):
    """ip -batch's lines that add (verb "add") or remove count routes to unicast networks, beside
    which the churn runs: a routing table such as a VPN that pushes many routes leaves."""
    return "".join("route %s 10.%d.%d.0/24 dev lo\n" % (verb, 100 + n // 250, n % 250)
                   for n in range(count)).encode()


def bench_churn(out):
    rate, seconds = 100, 2 if QUICK else 10
    table = 10000
    receivers = [("orvane", [ORVANE])] + ([("other orvane", [OTHER_ORVANE])] if OTHER_ORVANE
                                          else [])
    out.append("## Route churn: an idle receiver beside %d route changes a second\n" % rate)
    out.append("The receiver runs %d s with nothing to receive while `ip -batch` in its namespace "
               "adds and removes routes at %d a second; CPU is its user+system time as a share of "
               "one core over its whole run, start-up included.\n" % (seconds, rate))
    out.append("| receiver | other routes in the table | routes changed | changes | CPU % of a core |")
    out.append("|---|---:|---|---:|---:|")
    for routes in (0, table):
        subprocess.run(["ip", "-batch", "-"], input=routes_batch("add", routes), check=True,
                       timeout=120)
        try:
            for name, cmd in receivers:
                for churn in [None] + list(CHURNS):
                    share, made = idle_beside_churn(cmd, churn, rate, seconds)
                    out.append("| %s | %d | %s | %d | %.2f |" % (
                        name, routes, churn or "none", made, 100 * share))
        finally:
            subprocess.run(["ip", "-batch", "-"], input=routes_batch("del", routes), check=True,
                           timeout=120)
    out.append("")


# The same Korean sentence in each character set, and an English one, for the terminal's table:
# text that a terminal shows as it is costs the receiver one pass, other text more.
KOREAN = "안녕하세요, 반갑습니다. 오늘은 날씨가 참 좋네요"
ENGLISH = "Hello, everyone. The weather is fine today"
TERMINAL_TEXTS = {"UTF-8": KOREAN.encode("utf-8"), "CP949": KOREAN.encode("cp949"),
                  "ASCII": ENGLISH.encode("ascii")}


def cp949_locale():
    """A folder holding a compiled ko_KR.CP949 locale, or None where localedef cannot make it."""
    folder = os.path.join(TMP, "locales")
    if not os.path.isdir(os.path.join(folder, "ko_KR.CP949")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["localedef", "-i", "ko_KR", "-f", "CP949",
                        os.path.join(folder, "ko_KR.CP949")], capture_output=True, timeout=300)
    return folder if os.path.isdir(os.path.join(folder, "ko_KR.CP949")) else None


def run_on_terminal(cmd, env, text, count, terminal):
    """The receiver's CPU per datagram printed and its loss, its output on a pseudo-terminal of
    80 columns (drained by a thread, as a terminal would be) or through a pipe to cat, while the
    blaster sends count datagrams of text at 50,000/s."""
    path = os.path.join(TMP, "received")
    rcv_cmd = measured("recv", cmd)
    if terminal:
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        with open(path, "wb") as sink:
            rcv = subprocess.Popen(rcv_cmd, stdout=slave, env=env)
            os.close(slave)

            def drain():
                while True:
                    try:
                        chunk = os.read(master, 1 << 16)
                    except OSError:  # EIO: the receiver has ended
                        return
                    if not chunk:
                        return
                    sink.write(chunk)
            reader = threading.Thread(target=drain, daemon=True)
            reader.start()
            try:
                wait_joined(1, rcv)
                subprocess.run([tool("blaster"), "50000", str(count), "64", "100", "0", text],
                               stderr=subprocess.DEVNULL, timeout=120, check=True)
                time.sleep(0.3)
                stop(rcv)
            finally:
                if rcv.poll() is None:
                    rcv.kill()
                    rcv.wait()
                reader.join(timeout=30)
                os.close(master)
        wait_left()
    else:
        with environment(env), receiving(rcv_cmd, True, path) as rcv:
            subprocess.run([tool("blaster"), "50000", str(count), "64", "100", "0", text],
                           stderr=subprocess.DEVNULL, timeout=120, check=True)
            time.sleep(0.3)
            stop(rcv)
    with open(path, "rb") as f:
        seen = {int(m) for m in re.findall(rb"\] S(\d{8})", f.read())}
    unique = len([s for s in seen if s < count])
    r = read_report(report_path("recv"))
    return {"loss": 1 - unique / count, "cpu": (r["user_us"] + r["sys_us"]) / max(1, unique)}


def bench_terminal(out):
    count = 10000 if QUICK else 50000
    rounds = 1 if QUICK else 3
    terminals = [("UTF-8 terminal", dict(os.environ, LC_ALL="C.UTF-8"))]
    locales = cp949_locale()
    if locales is not None:
        terminals.append(("CP949 terminal", dict(os.environ, LC_ALL="ko_KR.CP949",
                                                 LOCPATH=locales)))
    receivers = [("orvane", ORVANE)] + ([("other orvane", OTHER_ORVANE)] if OTHER_ORVANE else [])
    out.append("## Receiver on a terminal: Korean text from each character set, and ASCII\n")
    out.append("%d datagrams at 50,000/s, each `S`, an eight-digit number and the sentence "
               "\"%s\" in UTF-8 (%d bytes) or CP949 (%d bytes), or \"%s\" (%d bytes); the "
               "receiver's output on a pseudo-terminal of 80 columns (a thread drains it) or "
               "through a pipe to cat, in the terminal's locale. CPU: the receiver's user+system "
               "time per datagram printed, median of %d rounds.\n"
               % (count, KOREAN, 9 + len(TERMINAL_TEXTS["UTF-8"]),
                  9 + len(TERMINAL_TEXTS["CP949"]), ENGLISH, 9 + len(TERMINAL_TEXTS["ASCII"]),
                  rounds))
    out.append("| locale | receiver | text | terminal CPU µs/datagram | loss | "
               "pipe CPU µs/datagram | loss | terminal ÷ pipe |")
    out.append("|---|---|---|---:|---:|---:|---:|---:|")
    for locale, env in terminals:
        for name, program in receivers:
            for charset, text in TERMINAL_TEXTS.items():
                term, pipe = [], []
                for _ in range(rounds):
                    term.append(run_on_terminal([program], env, text, count, True))
                    pipe.append(run_on_terminal([program], env, text, count, False))
                out.append("| %s | %s | %s | %.2f | %.2f %% | %.2f | %.2f %% | %.2f |" % (
                    locale, name, charset,
                    statistics.median(r["cpu"] for r in term),
                    100 * statistics.median(r["loss"] for r in term),
                    statistics.median(r["cpu"] for r in pipe),
                    100 * statistics.median(r["loss"] for r in pipe),
                    statistics.median(t["cpu"] / p["cpu"] for t, p in zip(term, pipe))))
    out.append("")


@contextlib.contextmanager
def environment(env):
    """os.environ replaced by env meanwhile, for the programs that receiving() starts."""
    saved = dict(os.environ)
    os.environ.clear()
    os.environ.update(env)
    try:
        yield
    finally:
        os.environ.clear()
        os.environ.update(saved)


def full_count(seconds):
    """Datagrams for a run at the blaster's full rate: about `seconds` of its speed here."""
    return int(600000 * seconds)


END_TO_END = {
    "quellis → orvane > file": ([QUELLIS], [ORVANE], False),
    "quellis → orvane \\| cat": ([QUELLIS], [ORVANE], True),
    "tight sender → buffered loop > file": ([tool("tight_sender")], [tool("tight_receiver")],
                                            False),
    "tight sender → buffered loop \\| cat": ([tool("tight_sender")], [tool("tight_receiver")],
                                             True),
}


def queued_bytes(pid):
    """The bytes waiting in the receive queue of the UDP socket that process pid holds."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    with open("/proc/net/udp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[9] in inodes:
                return int(fields[4].split(":")[1], 16)
    raise RuntimeError("process %d holds no UDP socket" % pid)


def run_end_to_end(sender, receiver, via_pipe, path, lines):
    """Sends the file at path through sender into receiver; returns the lines lost and the wall
    time from the sender's start until the receiver has taken the last datagram."""
    out_path = os.path.join(TMP, "received")
    with receiving(receiver, via_pipe, out_path) as rcv:
        started = time.monotonic()
        with open(path, "rb") as stdin:
            subprocess.run(sender, stdin=stdin, stdout=subprocess.DEVNULL, timeout=300,
                           check=True)
        for _ in range(100000):
            if queued_bytes(rcv.pid) == 0:
                break
            time.sleep(0.001)
        wall = time.monotonic() - started
        time.sleep(0.1)  # orvane writes what it gathered within 500 µs
        stop(rcv)
    with open(out_path, "rb") as f:
        text = f.read()
    seen = {int(m) for m in re.findall(rb"\] L(\d{8}) ", text)}
    reported = sum(int(m) for m in re.findall(rb"\[recvfrom\(\)\] (\d+) datagrams? lost", text))
    return {"lost": lines - len(seen), "reported": reported, "wall": wall}


def bench_end_to_end(out):
    lines = 100000 if QUICK else 1000000
    rounds = 1 if QUICK else 5
    path = make_input(lines, 64)
    out.append("## End to end: a file through a sender into a receiver on the same host\n")
    out.append("%d lines of 64 bytes from a file into the sender (its standard output to "
               "/dev/null), the receiver's output to a file or through a pipe to cat. %d runs in "
               "rotating order. Lost: lines of the file not in the receiver's output, in each run "
               "(orvane's own count of lost datagrams in brackets). Wall time: from the sender's "
               "start until the receiver has taken the last datagram from its queue; median, and "
               "the range.\n" % (lines, rounds))
    out.append("| sender → receiver | lines lost, each run | wall s | range s |")
    out.append("|---|---|---:|---|")
    cases = dict(END_TO_END)
    if OTHER_ORVANE:
        cases["quellis → other orvane > file"] = ([QUELLIS], [OTHER_ORVANE], False)
        cases["quellis → other orvane \\| cat"] = ([QUELLIS], [OTHER_ORVANE], True)
    runs = {name: [] for name in cases}
    for k in range(rounds):
        order = list(cases)
        order = order[k % len(order):] + order[:k % len(order)]
        for name in order:
            sender, receiver, pipe = cases[name]
            runs[name].append(run_end_to_end(sender, receiver, pipe, path, lines))
    for name, rs in runs.items():
        counts = name.startswith("quellis → orvane")  # the one that tells its losses
        lost = ", ".join("%d" % r["lost"] + (" (%d)" % r["reported"] if counts else "")
                         for r in rs)
        walls = [r["wall"] for r in rs]
        out.append("| %s | %s | %.2f | %.2f–%.2f |" % (name, lost, statistics.median(walls),
                                                        min(walls), max(walls)))
    out.append("")


def bench_latency(out):
    count = 100 if QUICK else 300
    rounds = 1 if QUICK else 3
    out.append("## Latency: one datagram every 5 ms, until its line can be read from the pipe\n")
    out.append("%d datagrams per run; p50 and p90 are medians over %d interleaved runs, max is the "
               "largest of all.\n" % (count, rounds))
    out.append("| receiver | shown | p50 µs | p90 µs | max µs |")
    out.append("|---|---:|---:|---:|---:|")
    stream = "during a 50,000/s stream"
    cases = [("orvane", [ORVANE], rounds),
             ("flushing loop", [tool("tight_receiver"), "flush"], rounds),
             ("buffered loop", [tool("tight_receiver")], 1),
             ("orvane, " + stream, [ORVANE], rounds),
             ("flushing loop, " + stream, [tool("tight_receiver"), "flush"], rounds)]
    if OTHER_ORVANE:
        cases.insert(1, ("other orvane", [OTHER_ORVANE], rounds))
        cases.append(("other orvane, " + stream, [OTHER_ORVANE], rounds))
    runs = {name: [] for name, _, _ in cases}
    for k in range(rounds):
        for name, cmd, n in cases:
            if k >= n:
                continue
            blaster = None
            if stream in name:
                # Other traffic on the group, for the whole measurement and a little beyond it.
                blaster = subprocess.Popen([tool("blaster"), "50000", str(count * 250 + 150000)],
                                           stderr=subprocess.DEVNULL)
            try:
                p = subprocess.run([tool("latency"), str(count), "5000"] + cmd,
                                   stdout=subprocess.PIPE, timeout=120, check=True)
            finally:
                if blaster is not None:
                    blaster.kill()
                    blaster.wait()
            wait_left()
            runs[name].append(dict(item.split("=") for item in p.stdout.decode().split()))

    def figure(rs, key, pick):
        values = [float(r[key]) for r in rs if r[key] != "-"]
        return "%.0f" % pick(values) if values else "-"

    for name, rs in runs.items():
        out.append("| %s | %d/%d | %s | %s | %s |" % (
            name, sum(int(r["shown"]) for r in rs), sum(int(r["sent"]) for r in rs),
            figure(rs, "p50_us", statistics.median), figure(rs, "p90_us", statistics.median),
            figure(rs, "max_us", max)))
    out.append("")


def heap_allocations(cmd, stdin_path=None, blast=None):
    """Allocations in valgrind memcheck's heap summary; blast = (rate, count) for a receiver."""
    log = os.path.join(TMP, "memcheck.log")
    vg = ["valgrind", "--tool=memcheck", "--log-file=" + log] + cmd
    if stdin_path is not None:
        with open(stdin_path, "rb") as stdin:
            subprocess.run(vg, stdin=stdin, stdout=subprocess.DEVNULL, timeout=600, check=False)
    else:
        printed = os.path.join(TMP, "memcheck.out")
        with open(printed, "wb") as sink:
            p = subprocess.Popen(vg, stdout=sink)
        try:
            wait_joined(1, p)
            subprocess.run([tool("blaster"), str(blast[0]), str(blast[1])],
                           stderr=subprocess.DEVNULL, timeout=600, check=True)
            time.sleep(0.5)
            stop(p, timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        wait_left()
    with open(log) as f:
        text = f.read()
    m = re.search(r"total heap usage: ([\d,]+) allocs", text)
    allocs = m.group(1).replace(",", "") if m else "?"
    if blast is not None:
        with open(printed, "rb") as f:
            # Under valgrind a receiver may fall behind: say how many it printed.
            allocs += " (%d printed)" % f.read().count(b"\n")
    return allocs


def peak_rss(cmd, stdin_path=None, blast=None):
    if stdin_path is not None:
        with open(stdin_path, "rb") as stdin:
            subprocess.run(measured("rss", cmd), stdin=stdin, stdout=subprocess.DEVNULL,
                           timeout=300, check=False)
    else:
        p = subprocess.Popen(measured("rss", cmd), stdout=subprocess.DEVNULL)
        try:
            wait_joined(1, p)
            subprocess.run([tool("blaster"), str(blast[0]), str(blast[1])],
                           stderr=subprocess.DEVNULL, timeout=300, check=True)
            time.sleep(0.3)
            stop(p)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        wait_left()
    return read_report(report_path("rss"))["maxrss_kb"]


def bench_footprint(out):
    out.append("## Footprint: heap allocations (valgrind memcheck) and peak RSS (ru_maxrss)\n")
    out.append("| program | messages | allocations | peak RSS KiB |")
    out.append("|---|---:|---:|---:|")
    rss_wrapper = peak_rss(["true"], stdin_path="/dev/null")
    for n in (1000, 100000):
        path = make_input(n, 64)
        for name, cmd in [("quellis", [QUELLIS]), ("tight sender", [tool("tight_sender")])]:
            allocs = heap_allocations(cmd, stdin_path=path)
            rss = peak_rss(cmd, stdin_path=path)
            out.append("| %s | %d | %s | %d |" % (name, n, allocs, rss))
    for n in (1000, 100000):
        for name, cmd in [("orvane", [ORVANE]), ("buffered loop", [tool("tight_receiver")])]:
            # Under valgrind a receiver is slow: the rate is kept low so that most get through.
            allocs = heap_allocations(cmd, blast=(10000 if n <= 1000 else 20000, n))
            rss = peak_rss(cmd, blast=(100000, n))
            out.append("| %s | %d | %s | %d |" % (name, n, allocs, rss))
    if os.path.exists(os.path.join(STATIC, "quellis")):
        for n in (1000, 100000):
            rss = peak_rss([os.path.join(STATIC, "quellis")], stdin_path=make_input(n, 64))
            out.append("| quellis, linked statically | %d | | %d |" % (n, rss))
            rss = peak_rss([os.path.join(STATIC, "orvane")], blast=(100000, n))
            out.append("| orvane, linked statically | %d | | %d |" % (n, rss))
    out.append("")
    if rss_wrapper is not None:
        out.append("For scale: /bin/true, linked dynamically, peaks at %d KiB under the same "
                   "wrapper.\n" % rss_wrapper)


def main():
    check_private_network()
    parts = {"sender": bench_sender, "end-to-end": bench_end_to_end, "receiver": bench_receiver,
             "instructions": bench_receiver_instructions, "latency": bench_latency,
             "footprint": bench_footprint, "terminal": bench_terminal, "churn": bench_churn}
    chosen = [a for a in sys.argv[2:] if a in parts] or list(parts)
    started = time.monotonic()
    out = []
    try:
        for name in chosen:
            t = time.monotonic()
            parts[name](out)
            print("\n".join(out), flush=True)
            out.clear()
            print("(%s: %.0f s)\n" % (name, time.monotonic() - t), file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(TMP, ignore_errors=True)  # inputs and outputs: some 100 MB
    print("Whole run: %.0f s." % (time.monotonic() - started), flush=True)


if __name__ == "__main__":
    main()
