#!/usr/bin/env python3
"""Speed, latency and footprint of quellis and orvane, side by side with a tight C loop and with
socat and python3, in one run. Meant to be started by bench/run, inside a network namespace of
its own; it refuses to run where the machine's real network is visible.

    run.py BUILD_DIR [--quick]

BUILD_DIR holds quellis and orvane, and bench/ under it the helper programs that bench/run built.
Prints markdown tables on standard output; the machine is shared, so read the ratios, which
compare programs measured one right after the other, rather than the absolute figures.
"""
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
QUICK = "--quick" in sys.argv
QUELLIS = os.path.join(BUILD, "quellis")
ORVANE = os.path.join(BUILD, "orvane")
BIN = os.path.join(BUILD, "bench")


def tool(name):
    return os.path.join(BIN, name)


TMP = tempfile.mkdtemp(prefix="bench.")
GROUP = ("235.7.8.9", 9000)
PY_SENDER = r"""
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
out, dest = sys.stdout.buffer, ('235.7.8.9', 9000)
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
            if fields and fields[0] == "090807EB":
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
                  "UDP4-SENDTO:%s:%d,ip-multicast-ttl=2" % GROUP],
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
    rounds = 1 if QUICK else 3
    cases = [(200000, 64), (100000, 511)]
    if QUICK:
        cases = [(20000, 64), (10000, 511)]
    out.append("## Sender: lines per second, stdin from a file, stdout to /dev/null, a counting "
               "receiver joined\n")
    out.append("Median of %d rounds; the ratio is taken within each round against the tight "
               "loop run right beside it.\n" % rounds)
    out.append("| lines × bytes | program | lines/s | × tight loop | CPU µs/line | kernel share "
               "| user instructions/line | × tight loop |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|")
    for lines, size in cases:
        path = make_input(lines, size)
        cmds = sender_commands(size)
        results = {name: [] for name in cmds}
        for k in range(rounds):
            order = list(cmds)
            order = order[k % len(order):] + order[:k % len(order)]
            for name in order:
                results[name].append(run_sender(name, cmds[name], path, lines))
        ipl = {name: instructions_per_line(cmd, size) for name, cmd in cmds.items()}
        for name in cmds:
            rs = results[name]
            ratio = statistics.median(r["rate"] / t["rate"] for r, t in zip(rs, results["tight loop"]))
            out.append("| %d × %d | %s | %.0f | %.2f | %.2f | %.0f %% | %.0f | %.2f |" % (
                lines, size, name, statistics.median(r["rate"] for r in rs), ratio,
                statistics.median(r["cpu"] for r in rs),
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
}


def receiver_command(cmd):
    return [tool(cmd[0])] + cmd[1:] if cmd[0] == "tight_receiver" else cmd


def run_receiver(cmd, via_pipe, rate, count):
    path = os.path.join(TMP, "received")
    with open(path, "wb") as sink:
        cat = None
        stdout = sink
        if via_pipe:
            cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=sink)
            stdout = cat.stdin
        rcv = subprocess.Popen(measured("recv", receiver_command(cmd)), stdout=stdout)
        try:
            wait_joined(1, rcv)
            blast = subprocess.run([tool("blaster"), str(rate), str(count)],
                                   stderr=subprocess.PIPE, timeout=120, check=True)
            time.sleep(0.3)  # whatever is still queued or held gets out
            stop(rcv)
        finally:
            if rcv.poll() is None:
                rcv.kill()
                rcv.wait()
            if cat is not None:
                cat.stdin.close()
                cat.wait()
    wait_left()
    with open(path, "rb") as f:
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
    rates = [50000, 100000, 200000]
    seconds = 0.5 if QUICK else 1.5
    out.append("## Receiver: paced sendmmsg blaster, 64-byte payloads with a unique sequence "
               "number\n")
    out.append("Loss: sequence numbers sent but not printed. CPU: the receiver's user+system "
               "time per datagram printed. One sendmmsg call every 100 µs.\n")
    out.append("| rate/s | receiver | loss | CPU µs/datagram | × buffered loop (same output) |")
    out.append("|---:|---|---:|---:|---:|")
    for rate in rates:
        count = int(rate * seconds)
        results = {name: run_receiver(cmd, pipe, rate, count)
                   for name, (cmd, pipe) in RECEIVERS.items()}
        for name, r in results.items():
            base = "buffered loop " + ("\\| pipe" if "pipe" in name else "> file")
            out.append("| %d | %s | %.1f %% | %.2f | %.2f |" % (
                rate, name, 100 * r["loss"], r["cpu"], r["cpu"] / results[base]["cpu"]))
    out.append("")


def bench_latency(out):
    count = 100 if QUICK else 400
    out.append("## Latency: one datagram every 5 ms, until its line can be read from the pipe\n")
    out.append("| receiver | shown | p50 µs | p90 µs | max µs |")
    out.append("|---|---:|---:|---:|---:|")
    for name, cmd in [("orvane", [ORVANE]),
                      ("flushing loop", [tool("tight_receiver"), "flush"]),
                      ("buffered loop", [tool("tight_receiver")])]:
        p = subprocess.run([tool("latency"), str(count), "5000"] + cmd, stdout=subprocess.PIPE,
                           timeout=120, check=True)
        wait_left()
        r = dict(item.split("=") for item in p.stdout.decode().split())
        out.append("| %s | %s/%s | %s | %s | %s |" % (name, r["shown"], r["sent"], r["p50_us"],
                                                    r["p90_us"], r["max_us"]))
    out.append("")


def heap_allocations(cmd, stdin_path=None, blast=None):
    """Allocations in valgrind memcheck's heap summary; blast = (rate, count) for a receiver."""
    log = os.path.join(TMP, "memcheck.log")
    vg = ["valgrind", "--tool=memcheck", "--log-file=" + log] + cmd
    if stdin_path is not None:
        with open(stdin_path, "rb") as stdin:
            subprocess.run(vg, stdin=stdin, stdout=subprocess.DEVNULL, timeout=600, check=False)
    else:
        p = subprocess.Popen(vg, stdout=subprocess.DEVNULL)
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
    return int(m.group(1).replace(",", "")) if m else None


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
    rss_wrapper = peak_rss(["true"]) if os.path.exists("/bin/true") else None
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
    out.append("")
    if rss_wrapper is not None:
        out.append("For scale: /bin/true under the same wrapper peaks at %d KiB.\n" % rss_wrapper)


def main():
    check_private_network()
    parts = {"sender": bench_sender, "receiver": bench_receiver, "latency": bench_latency,
             "footprint": bench_footprint}
    chosen = [a for a in sys.argv[2:] if a in parts] or list(parts)
    started = time.monotonic()
    out = []
    for name in chosen:
        t = time.monotonic()
        parts[name](out)
        print("\n".join(out), flush=True)
        out.clear()
        print("(%s: %.0f s)\n" % (name, time.monotonic() - t), file=sys.stderr, flush=True)
    print("Whole run: %.0f s." % (time.monotonic() - started), flush=True)


if __name__ == "__main__":
    main()
