#!/usr/bin/env python3
"""Start-up cost of the shell against a bare web view program.

Both programs load the same small page from a loopback server under a private Xvfb.
The page fetches a beacon URL on its load event, and the server notes the time, so
both are timed the same way from the outside: process start -> page load. About a
second later the resident memory (VmRSS) of the program's own process is read.
Each run gets fresh HOME and XDG folders, so no profile carries over.

    compare_startup.py --shell build/release/bench/kestav-admin-bench \\
                       --bare build/release/bench/kestav-bare-webview [--runs 7]

The shell's page URL is compiled in (its origin is http://127.0.0.1:<port>/), so
--port must be the port the bench shell was built with.
"""

import argparse
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from figures import record

LOAD_GOAL = 1.03
RSS_GOAL = 1.035
PAGE_PATH = "/admin/"
# The page's own first script notes the time: what the shell injects at document start
# runs between the end of the response and that script.
PAGE = b"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>bench</title>
<script>const firstScript = performance.now();</script>
<style>body { font: 16px sans-serif; margin: 2em; } li { margin: .2em 0; }</style></head>
<body><h1>Console</h1><ul><li>first item</li><li>second item</li><li>third item</li></ul>
<script>
addEventListener("load", () => {
  const response = performance.getEntriesByType("navigation")[0].responseEnd;
  fetch("/beacon?" + (firstScript - response).toFixed(1), { cache: "no-store" });
});
</script></body></html>
"""


class BenchServer(http.server.ThreadingHTTPServer):
    """Serves the page, notes beacon arrivals, and tells the shell's update check that
    there is nothing new (204)."""

    daemon_threads = True

    def __init__(self, port):
        super().__init__(("127.0.0.1", port), BenchHandler)
        self.beacon = threading.Event()
        self.beacon_time = None
        self.page_time = None
        self.injected = None
        self.lock = threading.Lock()

    def expect_beacon(self):
        with self.lock:
            self.beacon.clear()
            self.beacon_time = None
            self.page_time = None
            self.injected = None

    def note_page(self):
        now = time.monotonic()
        with self.lock:
            if self.page_time is None:
                self.page_time = now

    def note_beacon(self, injected):
        now = time.monotonic()
        with self.lock:
            if self.beacon_time is None:
                self.beacon_time = now
                self.injected = injected
                self.beacon.set()


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """A loopback handler that answers uncached and logs nothing."""

    def reply(self, status, body=b"", content_type=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class BenchHandler(QuietHandler):
    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/beacon":
            try:
                injected = float(query) / 1000
            except ValueError:
                injected = None
            self.server.note_beacon(injected)
            self.reply(204)
        elif path == PAGE_PATH:
            self.server.note_page()
            self.reply(200, PAGE, "text/html; charset=utf-8")
        elif path.startswith("/soft/"):
            self.reply(204)
        else:
            self.reply(404)


def serve_in_background(server_class, port):
    """Starts a loopback server of `server_class` on `port` in a daemon thread."""
    try:
        server = server_class(port)
    except OSError as error:
        sys.exit(f"cannot listen on 127.0.0.1:{port}: {error}")
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                xvfb.kill()
                sys.exit("Xvfb did not report a display")
            number += chunk
    return xvfb, ":" + number.decode().strip()


def read_kb(pid, field="VmRSS"):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def stop(process, helpers):
    """Ends the program and the engine processes it started (and only those)."""
    for pid in [process.pid] + helpers:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    deadline = time.monotonic() + 5
    for pid in helpers:
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.05)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def private_home(prefix, display):
    """A fresh home folder and the environment that confines a program to it on `display`."""
    home = tempfile.mkdtemp(prefix=prefix)
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    env = {key: value for key, value in os.environ.items() if not key.startswith(("XDG_", "WAYLAND_"))}
    env.update(DISPLAY=display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_RUNTIME_DIR=runtime, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    return home, env


def measure(program, args, server, display, settle, timeout):
    home, env = private_home("kestav-bench-", display)
    stdout_path = os.path.join(home, "stdout")
    stderr_path = os.path.join(home, "stderr")
    server.expect_beacon()
    with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
        started = time.monotonic()
        process = subprocess.Popen([program] + args, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    helpers = []
    try:
        if not server.beacon.wait(timeout):
            with open(stderr_path, errors="replace") as err:
                tail = err.read()[-2000:]
            sys.exit(f"{os.path.basename(program)}: no page load within {timeout} s\n{tail}")
        load = server.beacon_time - started
        request = server.page_time - started
        time.sleep(settle)
        helpers = descendants(process.pid)
        rss = read_kb(process.pid)
        shared = read_kb(process.pid, "RssShmem") or 0
        total = sum(filter(None, (read_kb(pid) for pid in [process.pid] + helpers)))
        own_report = None
        with open(stdout_path) as out:
            for line in out:
                if line.startswith("load-finished "):
                    own_report = float(line.split()[1]) - started
                    break
        if rss is None:
            sys.exit(f"{os.path.basename(program)}: ended before its memory could be read")
        return {"load": load, "request": request, "injected": server.injected, "rss": rss / 1024, "private": (rss - shared) / 1024, "total": total / 1024, "own": own_report}
    finally:
        helpers = sorted(set(helpers) | set(descendants(process.pid)))
        stop(process, helpers)
        shutil.rmtree(home, ignore_errors=True)


def summary(name, results):
    loads = [r["load"] for r in results]
    requests = [r["request"] for r in results]
    rss = [r["rss"] for r in results]
    private = [r["private"] for r in results]
    total = [r["total"] for r in results]
    own = [r["own"] for r in results if r["own"] is not None]
    injected = [r["injected"] for r in results if r["injected"] is not None]
    line = (f"{name:6} start->load {statistics.median(loads):6.3f} s [{min(loads):.3f}..{max(loads):.3f}]"
            f" (page requested at {statistics.median(requests):.3f} s,"
            f" response end -> page's first script {statistics.median(injected) * 1000 if injected else float('nan'):.0f} ms)"
            f"   UI RSS {statistics.median(rss):6.1f} MB [{min(rss):.1f}..{max(rss):.1f}]"
            f" (without shared memory {statistics.median(private):.1f} MB)"
            f"   all processes {statistics.median(total):6.1f} MB")
    if own:
        line += f"   (own load-finished {statistics.median(own):.3f} s)"
    print(line)
    return statistics.median(loads), statistics.median(rss), statistics.median(private)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", required=True, help="the shell built for the bench (kestav-admin-bench)")
    parser.add_argument("--bare", required=True, help="the bare web view program (kestav-bare-webview)")
    parser.add_argument("--port", type=int, default=47901, help="loopback port compiled into the bench shell")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--warmup", type=int, default=1, help="runs of each program before measuring (not counted)")
    parser.add_argument("--settle", type=float, default=1.0, help="seconds after the load before reading memory")
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--figures", help="append the compared figures to this file (for run_all.py)")
    options = parser.parse_args()

    server = serve_in_background(BenchServer, options.port)
    page_url = f"http://127.0.0.1:{options.port}{PAGE_PATH}"
    programs = {"bare": (options.bare, [page_url]), "shell": (options.shell, [])}
    results = {name: [] for name in programs}

    xvfb, display = start_xvfb()
    try:
        for run in range(options.warmup + options.runs):
            # Alternate the order so that neither program always runs on a warmer machine.
            order = ["bare", "shell"] if run % 2 == 0 else ["shell", "bare"]
            for name in order:
                program, args = programs[name]
                result = measure(program, args, server, display, options.settle, options.timeout)
                if run >= options.warmup:
                    results[name].append(result)
            if run >= options.warmup:
                print(f"run {run - options.warmup + 1}/{options.runs} done", file=sys.stderr)
    finally:
        xvfb.terminate()
        xvfb.wait()
        server.shutdown()

    print(f"median of {options.runs} runs (display {display}, page {page_url})")
    bare_load, bare_rss, bare_private = summary("bare", results["bare"])
    shell_load, shell_rss, shell_private = summary("shell", results["shell"])
    for what, ratio, goal in (("start->load", shell_load / bare_load, LOAD_GOAL),
                              ("UI RSS", shell_rss / bare_rss, RSS_GOAL)):
        verdict = "met" if ratio <= goal else "MISSED"
        print(f"ratio shell/bare {what}: {ratio:.3f} (goal <= {goal}: {verdict})")
    record(options.figures, "start -> first load (shell / bare web view)", shell_load, bare_load, "s", LOAD_GOAL)
    record(options.figures, "UI RSS (shell / bare web view)", shell_rss, bare_rss, "MB", RSS_GOAL)
    # The view's backing store (shared memory, about 5 MB per buffer at 1440 x 900) is
    # mapped into the UI process or not depending on the moment: the steadier figure.
    print(f"ratio shell/bare UI RSS without shared memory: {shell_private / bare_private:.3f}")


if __name__ == "__main__":
    main()
