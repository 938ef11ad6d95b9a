#!/usr/bin/env python3
"""Bridge round trips of the shell against the simplest possible native echo.

    compare_bridge.py --shell build/release/bench/kestav-admin-bench \\
                      --bare build/release/bench/kestav-bare-echo [--runs 5] [--port 47901]

Both programs load the same page (bridge_bench.js) from a loopback server under a
private Xvfb; the page measures and posts its numbers back. Per process run:

- sequential: one request at a time, 10 blocks of 100; per-call time of each block.
  Shell: window.__HOST__.app.getVersion() (App / getAppVersion, answered by a worker).
  Bare: the page posts {id, payload: "0.0.1"} to a main-world message handler and
  native evaluates window.__bareAnswer(<that text>) at once.
  For information: the bare echo answered by way of a worker thread posting back to
  the UI loop (the hop the shell's module commands take), and the shell's own command
  `greet`, which is answered on the UI thread, through the page API and as a hand-made
  request (ipc.postMessage, a plain answer function): the difference is page-side cost.
- in flight: batches of 100 requests started together; the mean time of a batch over
  4 groups of 10 batches each, each group timed as a whole (the page's clock ticks in
  whole milliseconds, a batch takes a few).
- 1 MB object: the shell has no command that answers a large object, so the page
  emits an event with a 1 MB object payload to itself (Event / emit) and times until
  its own listener has it and the emit is answered: request JSON through the
  transport, parsed by the shell, re-encoded into the delivery script, evaluated.
  Bare: the same object echoed back as a script literal (the delivery script also
  carries the payload as a literal), and, for information, through JSON.parse('...').
  Also for information: what JSON.stringify of the payload costs the page, plainly and
  with a function replacer like the one the shell's post-message script uses.

Medians over all blocks/batches/runs of all process runs; the ratios shell/bare with
the goals: latency <= 1.15x the bare echo answered via a worker thread and <= 1.5x the
plain bare echo, batch time <= 1.2x the bare echo answered via a worker thread, 1 MB
object <= 1.3x the bare literal.
The shell's origin is compiled in (http://127.0.0.1:<port>/), so --port must be the
port the bench shell was built with.
"""

import argparse
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from compare_startup import (QuietHandler, descendants, private_home, serve_in_background,  # noqa: E402
                             start_xvfb, stop)
from figures import load_average, record  # noqa: E402

# The shell's module commands run on a worker, so their fair baseline is the bare echo
# answered by way of a worker thread; the plain bare echo bounds the whole transport.
LATENCY_WORKER_GOAL = 1.15
LATENCY_GOAL = 1.5
BATCH_WORKER_GOAL = 1.2
BIG_GOAL = 1.3
# For information, not compared: (program, name in the page's results, label).
DIAGNOSTICS = [
    ("bare", "viaWorker", "bare answered via a worker thread"),
    ("bare", "viaReply", "bare answered via the message's reply"),
    ("shell", "greet", "shell greet (answered on UI thread)"),
    ("shell", "greetRaw", "shell greet, hand-made request"),
]
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bridge_bench.js")
PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>bridge bench</title></head>
<body><h1>Bridge</h1>
<script src="/bridge_bench.js" data-blocks="10" data-block="100" data-batches="4" data-batch-group="10"
        data-in-flight="100"
        data-big-runs="15" data-big-bytes="1048576"></script>
</body></html>
""".encode()


class BenchServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port):
        super().__init__(("127.0.0.1", port), BenchHandler)
        self.result = None
        self.arrived = threading.Event()

    def expect_result(self):
        self.result = None
        self.arrived.clear()


class BenchHandler(QuietHandler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/admin/":
            self.reply(200, PAGE, "text/html; charset=utf-8")
        elif path == "/bridge_bench.js":
            with open(SCRIPT, "rb") as script:
                self.reply(200, script.read(), "text/javascript")
        elif path.startswith("/soft/"):
            self.reply(204)  # the shell's update check: nothing new
        else:
            self.reply(404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/result":
            self.server.result = json.loads(body)
            self.server.arrived.set()
        self.reply(204)


def measure(program, args, server, display, timeout):
    home, env = private_home("kestav-bench-bridge-", display)
    server.expect_result()
    with open(os.path.join(home, "stderr"), "wb") as err:
        process = subprocess.Popen([program] + args, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                   stdin=subprocess.DEVNULL)
    try:
        if not server.arrived.wait(timeout):
            with open(os.path.join(home, "stderr"), errors="replace") as err:
                sys.exit(f"{os.path.basename(program)}: no result within {timeout} s\n{err.read()[-2000:]}")
        result = server.result
        if "error" in result:
            sys.exit(f"{os.path.basename(program)}: the page failed: {result['error']}")
        return result
    finally:
        stop(process, sorted(descendants(process.pid)))
        shutil.rmtree(home, ignore_errors=True)


def collect(results, *keys):
    values = []
    for result in results:
        value = result
        for key in keys:
            value = value[key]
        values.extend(value)
    return statistics.median(values), min(values), max(values)


def line(label, figures, unit="ms"):
    median, low, high = figures
    return f"{label:34} {median:9.3f} {unit} [{low:.3f}..{high:.3f}]"


def verdict(met):
    return "met" if met else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", required=True, help="the shell built for the bench (kestav-admin-bench)")
    parser.add_argument("--bare", required=True, help="the bare echo program (kestav-bare-echo)")
    parser.add_argument("--port", type=int, default=47901, help="loopback port compiled into the bench shell")
    parser.add_argument("--runs", type=int, default=5, help="process runs of each program")
    parser.add_argument("--timeout", type=float, default=180.0)
    parser.add_argument("--figures", help="append the compared figures to this file (for run_all.py)")
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=PROGRAM",
                        help="another build of the bench shell (say, before a change) measured in the same"
                             " interleaved runs; its figures are printed beside the shell's, not recorded")
    options = parser.parse_args()

    server = serve_in_background(BenchServer, options.port)
    page_url = f"http://127.0.0.1:{options.port}/admin/"
    programs = {"bare": (options.bare, [page_url]), "shell": (options.shell, [])}
    for also in options.also:
        label, _, program = also.partition("=")
        if not program or label in programs:
            sys.exit(f"--also {also}: give LABEL=PROGRAM, a label other than bare, shell and the others")
        programs[label] = (program, [])
    results = {name: [] for name in programs}

    xvfb, display = start_xvfb()
    try:
        order = list(programs)
        for run in range(options.runs):
            # Rotate the order so that no program always runs on a warmer machine.
            shift = run % len(order)
            for name in order[shift:] + order[:shift]:
                program, args = programs[name]
                results[name].append(measure(program, args, server, display, options.timeout))
                time.sleep(0.5)
            print(f"run {run + 1}/{options.runs} done (load average {load_average():.2f})", file=sys.stderr)
    finally:
        xvfb.terminate()
        xvfb.wait()
        server.shutdown()

    bare, shell = results["bare"], results["shell"]
    size = shell[0]["bigBytes"]
    print(f"{options.runs} process runs each (display {display}, page {page_url}); median [min..max]")
    bare_seq, shell_seq = collect(bare, "sequential"), collect(shell, "sequential")
    print(line("sequential, per call: bare", bare_seq))
    print(line("sequential, per call: shell", shell_seq))
    for kind, name, label in DIAGNOSTICS:
        print(line(f"  {label}", collect(results[kind], "diagnostics", name, "sequential")))
    bare_batch, shell_batch = collect(bare, "inFlight"), collect(shell, "inFlight")
    print(line("100 in flight, per batch: bare", bare_batch))
    print(line("100 in flight, per batch: shell", shell_batch))
    for kind, name, label in DIAGNOSTICS:
        print(line(f"  {label}", collect(results[kind], "diagnostics", name, "inFlight")))
    bare_literal, bare_parse = collect(bare, "big", "literal"), collect(bare, "big", "parse")
    shell_big = collect(shell, "big", "event")
    print(line(f"{size / 1e6:.2f} MB object: bare literal", bare_literal))
    print(line(f"{size / 1e6:.2f} MB object: bare JSON.parse", bare_parse))
    print(line(f"{size / 1e6:.2f} MB object: shell event", shell_big))
    both = bare + shell
    print(line("  page JSON.stringify, plain", collect(both, "encode", "plain")))
    print(line("  page JSON.stringify, Map replacer", collect(both, "encode", "replacer")))

    worker_seq = collect(bare, "diagnostics", "viaWorker", "sequential")
    worker_batch = collect(bare, "diagnostics", "viaWorker", "inFlight")
    compared = [
        ("sequential round trip (shell / bare echo via worker)", shell_seq, worker_seq, LATENCY_WORKER_GOAL),
        ("sequential round trip (shell / bare echo)", shell_seq, bare_seq, LATENCY_GOAL),
        ("100 in flight, batch time (shell / bare echo via worker)", shell_batch, worker_batch, BATCH_WORKER_GOAL),
        ("1 MB object (shell event / bare literal)", shell_big, bare_literal, BIG_GOAL),
    ]
    for name, value, baseline, goal in compared:
        ratio = value[0] / baseline[0]
        print(f"ratio {name}: {ratio:.3f} (goal <= {goal}: {verdict(ratio <= goal)})")
        record(options.figures, name, value[0], baseline[0], "ms", goal)
    print(f"for information: batch time shell / bare echo {shell_batch[0] / bare_batch[0]:.3f},"
          f" 1 MB object shell / bare JSON.parse {shell_big[0] / bare_parse[0]:.3f}")
    for label in programs:
        if label in ("bare", "shell"):
            continue
        other = results[label]
        print(f"\n{label} (same runs): median [min..max]")
        figures = [("sequential, per call", collect(other, "sequential"), shell_seq, worker_seq),
                   ("100 in flight, per batch", collect(other, "inFlight"), shell_batch, worker_batch),
                   ("1 MB object", collect(other, "big", "event"), shell_big, bare_literal)]
        for name, value, shell_value, baseline in figures:
            print(line(f"{name}: {label}", value) + f"  shell / {label} {shell_value[0] / value[0]:.3f},"
                  f" {label} / baseline {value[0] / baseline[0]:.3f}")
        for name in ("greet", "greetRaw"):
            print(line(f"  {name} sequential: {label}", collect(other, "diagnostics", name, "sequential")))


if __name__ == "__main__":
    main()
