#!/usr/bin/env python3
"""Where the time of one bridge round trip goes, stage by stage, in both processes.

    stages.py --shell build/release/bench/kestav-admin-bench --bare build/release/bench/kestav-bare-echo
              [--calls 3000] [--runs 3] [--port 47901] [--also LABEL=PROGRAM ...]

Each program loads a page that makes one call at a time (shell: `greet` through the
page API, answered on the UI thread, and App / getAppVersion, answered by a worker;
bare: the plain echo, the echo answered via a worker thread and the echo answered through
the message's reply, on the UI thread). Meanwhile `perf record`
takes, in the UI process and the web process, every sendmsg and recvmsg (the engine's
IPC) and two probes in the UI process: where the program's code gets the page's text
on the main thread (the shell's script-message handler, the bare echo's) and where it
hands the answer to the engine (webkit_script_message_reply_return_value or
webkit_web_view_evaluate_javascript). Per call, on CLOCK_MONOTONIC:

  web -> UI IPC              request written by the web process .. read by the UI process
  IPC thread -> main thread  read .. the program's handler runs on the main thread
  UI: text -> answer handed  handler .. answer handed to the engine (a worker in between
                             for module calls and the worker echo)
  UI: handed -> written      .. the answer's message written to the web process
  UI -> web IPC              .. read by the web process
  web: answer -> request     .. the next request written: everything the page does

Medians in microseconds over all calls of all runs (runs alternate the programs). Each
probe costs its thread a few microseconds; the stages are for comparison with each
other, the bench's round trips are the times. Needs root (perf probes, tracepoints).
"""

import argparse
import http.server
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from compare_startup import (QuietHandler, descendants, private_home, serve_in_background,  # noqa: E402
                             start_xvfb, stop)
from figures import load_average  # noqa: E402

WEBKIT = "libwebkit2gtk-4.1.so.0"
HANDOFFS = ["webkit_script_message_reply_return_value", "webkit_web_view_evaluate_javascript"]
# The function that receives the page's text on the main thread, by program.
HANDLERS = {"shell": "GtkWebWindow::Signals::messageReceived", "bare": "onEcho", "bare reply": "onReplyEcho"}
STAGES = ["web -> UI IPC", "IPC thread -> main thread", "UI: text -> answer handed", "UI: handed -> written",
          "UI -> web IPC", "web: answer -> request"]

PAGE = """<!doctype html><meta charset="utf-8"><body><script>
(async () => {
  const CALLS = %CALLS%, MODE = "%MODE%";
  let call;
  if (window.__HOST__) {
    call = MODE === "greet" ? () => window.__HOST_INVOKE__("greet", { name: "x" }) : () => window.__HOST__.app.getVersion();
  } else {
    const handler = window.webkit.messageHandlers.echo, pending = new Map();
    let next = 1;
    window.__bareAnswer = (m) => { const r = pending.get(m.id); pending.delete(m.id); r(m.payload); };
    const prefix = MODE === "worker" ? "W" : "";
    if (MODE === "reply") {
      const replying = window.webkit.messageHandlers.echoReply;
      call = () => replying.postMessage(JSON.stringify({ id: 0, payload: "0.0.1" })).then((text) => JSON.parse(text));
    } else {
      call = () => new Promise((resolve) => {
        const id = next++;
        pending.set(id, resolve);
        handler.postMessage(prefix + JSON.stringify({ id, payload: "0.0.1" }));
      });
    }
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  for (let i = 0; i < 200; i++) await call();  // warm-up
  await fetch("/ready", { method: "POST" });  // answered once the probes record
  const start = performance.now();
  for (let i = 0; i < CALLS; i++) await call();
  const ms = performance.now() - start;
  await fetch("/done", { method: "POST", body: JSON.stringify({ us: ms * 1000 / CALLS }) });
})();
</script>"""


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port):
        super().__init__(("127.0.0.1", port), Handler)
        self.page = b""
        self.ready = threading.Event()
        self.recording = threading.Event()
        self.done = threading.Event()
        self.result = None


class Handler(QuietHandler):
    def do_GET(self):
        if self.path.split("?", 1)[0] == "/admin/":
            self.reply(200, self.server.page, "text/html; charset=utf-8")
        else:
            self.reply(204 if self.path.startswith("/soft/") else 404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/ready":
            self.server.ready.set()
            self.server.recording.wait(30)
        elif self.path == "/done":
            self.server.result = json.loads(body)
            self.server.done.set()
        self.reply(204)


def symbol_address(binary, name):
    """The address of the first function whose demangled name contains `name`."""
    out = subprocess.run(["nm", "-C", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    for text in out.splitlines():
        address, kind, symbol = text.split(" ", 2)
        if kind.lower() in "tw" and name in symbol and not symbol.endswith("[clone .cold]") and "::{lambda" not in symbol:
            return int(address, 16)
    sys.exit(f"{binary}: no function named like {name}")


def webkit_library():
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    for text in out.splitlines():
        if WEBKIT in text and "x86-64" in text:
            return text.rsplit("=>", 1)[1].strip()
    sys.exit(f"{WEBKIT} not found")


def add_probes(program, kind):
    subprocess.run(["perf", "probe", "-q", "-d", "kestavstage:*"], capture_output=True)
    probes = [(program, f"handler=0x{symbol_address(program, HANDLERS[kind]):x}")]
    probes += [(webkit_library(), f"handoff{i}={name}") for i, name in enumerate(HANDOFFS)]
    for binary, probe in probes:
        subprocess.run(["perf", "probe", "-q", "-x", binary, "-a", f"kestavstage:{probe}"], check=True,
                       capture_output=True)


EVENT = re.compile(r"^\s*(\d+)/(\d+)\s+([\d.]+):\s+(\S+):\s*(.*)$")


def read_events(perf_data):
    text = subprocess.run(["perf", "script", "-i", perf_data, "-F", "pid,tid,time,event,trace"],
                          capture_output=True, text=True).stdout
    events = []
    for line in text.splitlines():
        match = EVENT.match(line)
        if not match:
            continue
        pid, tid, at, name, rest = match.groups()
        events.append((float(at) * 1e6, int(pid), int(tid), name.rstrip(":"), rest))
    return events


def stages_of(events, ui_pid, web_pid):
    """Per-call stage durations (microseconds) from the recorded events, in time order."""
    entering = {}  # tid -> time of its recvmsg entry
    marks = []  # (time, what, process)
    for at, pid, tid, name, rest in events:
        process = "ui" if pid == ui_pid else "web" if pid == web_pid else None
        if process is None:
            continue
        if name.endswith("sys_enter_sendmsg"):
            marks.append((at, "send", process))
        elif name.endswith("sys_enter_recvmsg"):
            entering[tid] = at
        elif name.endswith("sys_exit_recvmsg"):
            size = int(rest.strip(), 16)
            if size < 1 << 62:  # not an error (EAGAIN)
                marks.append((at, "recv", process))
        elif name.endswith(":handler") or name == "kestavstage:handler":
            marks.append((at, "handler", "ui"))
        elif "handoff" in name:
            marks.append((at, "handoff", "ui"))
    marks.sort()
    handlers = [i for i, mark in enumerate(marks) if mark[1] == "handler"]
    calls = []
    for k in range(len(handlers) - 1):
        h, next_h = handlers[k], handlers[k + 1]

        def last_before(index, what, process):
            for i in range(index - 1, -1, -1):
                if marks[i][1] == what and marks[i][2] == process:
                    return i
            return None

        # Worked back from the next request: the page wrote it after the last message it
        # read, which the UI wrote after handing the answer over (other messages, such as
        # the engine's own acknowledgement of a script message, come and go in between).
        read = last_before(h, "recv", "ui")
        written = last_before(read, "send", "web") if read is not None else None
        next_read = last_before(next_h, "recv", "ui")
        next_written = last_before(next_read, "send", "web") if next_read is not None else None
        answer_read = last_before(next_written, "recv", "web") if next_written is not None else None
        answer_sent = last_before(answer_read, "send", "ui") if answer_read is not None else None
        handoff = last_before(answer_sent, "handoff", "ui") if answer_sent is not None else None
        points = [written, read, h, handoff, answer_sent, answer_read, next_written]
        if None in points or not all(points[i] < points[i + 1] for i in range(len(points) - 1)):
            continue
        times = [marks[i][0] for i in points]
        calls.append([times[i + 1] - times[i] for i in range(len(times) - 1)])
    return calls


def measure(kind, program, mode, calls, port, display, server):
    server.page = PAGE.replace("%CALLS%", str(calls)).replace("%MODE%", mode).encode()
    for flag in (server.ready, server.recording, server.done):
        flag.clear()
    add_probes(program, kind)
    home, env = private_home("kestav-bench-stages-", display)
    args = [program] + ([f"http://127.0.0.1:{port}/admin/"] if kind.startswith("bare") else [])
    process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    data = os.path.join(home, "perf.data")
    try:
        if not server.ready.wait(60):
            sys.exit(f"{os.path.basename(program)}: the page did not start")
        web = [pid for pid in descendants(process.pid)
               if "WebKitWebProcess" in open(f"/proc/{pid}/cmdline", errors="replace").read()]
        perf = subprocess.Popen(["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-o", data, "-p",
                                 f"{process.pid},{web[0]}", "-e", "kestavstage:*",
                                 "-e", "syscalls:sys_enter_sendmsg,syscalls:sys_enter_recvmsg,"
                                       "syscalls:sys_exit_recvmsg"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # perf attached
        server.recording.set()
        if not server.done.wait(120):
            sys.exit(f"{os.path.basename(program)}: no result")
        perf.send_signal(2)
        perf.wait()
        return stages_of(read_events(data), process.pid, web[0]), server.result["us"]
    finally:
        stop(process, sorted(descendants(process.pid)))
        shutil.rmtree(home, ignore_errors=True)
        subprocess.run(["perf", "probe", "-q", "-d", "kestavstage:*"], capture_output=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=PROGRAM",
                        help="another build of the bench shell measured in the same runs")
    parser.add_argument("--port", type=int, default=47901)
    parser.add_argument("--calls", type=int, default=3000)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()

    columns = [("shell greet", "shell", options.shell, "greet"),
               ("shell getVersion (worker)", "shell", options.shell, "version")]
    for also in options.also:
        label, _, program = also.partition("=")
        columns += [(f"{label} greet", "shell", program, "greet"), (f"{label} getVersion", "shell", program, "version")]
    columns += [("bare echo", "bare", options.bare, "plain"), ("worker echo", "bare", options.bare, "worker"),
                ("reply echo", "bare reply", options.bare, "reply")]

    server = serve_in_background(Server, options.port)
    xvfb, display = start_xvfb()
    collected = {label: [] for label, *_ in columns}
    round_trips = {label: [] for label, *_ in columns}
    loads = []
    try:
        for run in range(options.runs):
            shift = run % len(columns)
            for label, kind, program, mode in columns[shift:] + columns[:shift]:
                loads.append(load_average())
                calls, us = measure(kind, program, mode, options.calls, options.port, display, server)
                collected[label] += calls
                round_trips[label].append(us)
            print(f"run {run + 1}/{options.runs} done (load average {load_average():.2f})", file=sys.stderr)
    finally:
        xvfb.terminate()
        xvfb.wait()
        server.shutdown()

    print(f"{options.runs} runs of {options.calls} calls each; load average {min(loads):.1f}-{max(loads):.1f};"
          " medians in microseconds")
    print("| stage | " + " | ".join(label for label, *_ in columns) + " |")
    print("|---|" + "---|" * len(columns))
    for i, stage in enumerate(STAGES):
        cells = [f"{statistics.median(c[i] for c in collected[label]):.0f}" if collected[label] else "-"
                 for label, *_ in columns]
        print(f"| {stage} | " + " | ".join(cells) + " |")
    sums = [f"{statistics.median(sum(c) for c in collected[label]):.0f}" if collected[label] else "-"
            for label, *_ in columns]
    print("| sum of the stages | " + " | ".join(sums) + " |")
    print("| round trip, page's clock (probes on) | " +
          " | ".join(f"{statistics.median(round_trips[label]):.0f}" for label, *_ in columns) + " |")
    print("| calls matched | " + " | ".join(str(len(collected[label])) for label, *_ in columns) + " |")


if __name__ == "__main__":
    main()
