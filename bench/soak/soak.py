#!/usr/bin/env python3
"""Soak run: the shell under sustained use, its resident memory sampled throughout.

    soak.py --shell build/release/bench/kestav-admin-bench [--rounds 2500] [--csv soak.csv]
            [--only requests,events,questions,navigations] [--port 47901] [--limit 0.1]
            [--judge ui,web,network] [--dwell 0]
    soak.py --bare build/release/bench/kestav-bare-webview --port 47911 --only navigations ...
    soak.py --bare-echo build/release/bench/kestav-bare-echo --port 47911 --only requests,questions,navigations ...

The shell loads /admin/ from a loopback server under a private Xvfb. Every document it
shows runs soak_driver.js, which does one round of traffic and posts its counts; the
server then sends it on to the other app-origin page (/admin/ and /admin/other.html take
turns), where the script starts again. Default round: 1,000 bridge requests of mixed
kinds (answers checked), 100 events emitted by the page to its own listener (each one
request page -> shell and one delivery shell -> page), one question (dialog.ask, answered
by pressing Return in the dialog), one link opened through the system's default handler
(a recording program in the run's own HOME: nothing is opened), then the navigation.
--dwell keeps each document that many milliseconds longer. --bare runs the bare web view
instead of the shell, for navigations only, the baseline of what the engine keeps.
--bare-echo runs the bare echo program (bench/bridge/bare_echo.cpp) through the same
requests, questions and navigations: each request is a text posted to its message
handler and answered by a script it evaluates, the engine's round trip without the
shell (--echo-reply: answered through the message's own reply); each question a modal
dialog like the shell's.

Every --interval seconds the resident memory of the shell's own process (UI) and of the
engine's web and network processes is read from /proc (VmRSS and RssAnon; the UI
process's thread count too) and written to the CSV with the counts done so far. At the
end it prints, per process, the memory after the warm-up rounds and at the end, and the
slope of the line through the medians of ten equal stretches of the rounds after the
warm-up, with its 95 % interval (from how far those medians scatter about the line).
Anonymous memory of the --judge processes is judged against --limit kB per round: GROWS
when the whole interval lies above it, flat when it lies at or below it, unsure when the
run is too short to tell (with the rounds a run would need). The exit code is 0 (PASS:
all flat), 1 (FAIL: something grows) or 2 (UNDECIDED). --only runs some kinds alone (to
find which traffic grows memory); without "navigations" the rounds follow each other in
one document.
"""

import argparse
import csv
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from compare_startup import QuietHandler, descendants, serve_in_background, start_xvfb, stop  # noqa: E402
from figures import load_average  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "soak_driver.js")
PAGES = ("/admin/", "/admin/other.html")
KINDS = ("requests", "events", "questions", "navigations")
QUESTION_TITLE = "soak question"
PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>soak {round}</title></head>
<body><h1>Soak, round {round}</h1><p>{page}</p>
<script src="/soak_driver.js" data-round="{round}" data-requests="{requests}" data-events="{events}"
        data-in-flight="{in_flight}" data-opens="{opens}" data-question="{question}" data-done="{done}"
        data-dwell="{dwell}" data-bare="{bare}"></script>
</body></html>
"""
# Engine helper processes by the start of their command name (/proc/<pid>/comm is cut at 15).
HELPERS = {"web": "WebKitWebProces", "network": "WebKitNetworkP"}


class SoakServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port):
        super().__init__(("127.0.0.1", port), SoakHandler)
        self.lock = threading.Lock()
        self.plan = None
        self.totals = {"rounds": 0, "requests": 0, "emitted": 0, "delivered": 0, "opens": 0, "questions": 0,
                       "yes": 0, "navigations": 0}
        self.round_times = []
        self.globals = []  # (round, own properties of the page's window at its end)
        self.last_progress = time.monotonic()
        self.finished = threading.Event()
        self.failure = None

    def page_for(self, path, query):
        plan = self.plan
        number = int(query.get("round", ["0"])[0])
        with self.lock:
            if number > 0 and plan["navigate"]:
                self.totals["navigations"] += 1
        return PAGE.format(round=number, page=path, done=int(number >= plan["rounds"]),
                           requests=plan["requests"], events=plan["events"], in_flight=plan["in_flight"],
                           opens=plan["opens"], question=int(plan["questions"]), dwell=plan["dwell"],
                           bare=plan["bare"]).encode()

    def round_done(self, report):
        plan = self.plan
        with self.lock:
            self.last_progress = time.monotonic()
            if report.get("done"):
                self.finished.set()
                return {"next": None}
            counts = report["counts"]
            for key in ("requests", "emitted", "delivered", "opens", "questions", "yes"):
                self.totals[key] += counts[key]
            self.totals["rounds"] += 1
            self.round_times.append(counts["milliseconds"])
            self.globals.append((report["round"], counts["globals"]))
            following = report["round"] + 1
            if not plan["navigate"] and following >= plan["rounds"]:
                self.finished.set()
                return {"next": None}
            return {"next": f"{PAGES[following % 2]}?round={following}", "navigate": plan["navigate"]}

    def snapshot(self):
        with self.lock:
            return dict(self.totals)


class SoakHandler(QuietHandler):
    def do_GET(self):
        url = urlsplit(self.path)
        if url.path in PAGES:
            self.reply(200, self.server.page_for(url.path, parse_qs(url.query)), "text/html; charset=utf-8")
        elif url.path == "/soak_driver.js":
            with open(SCRIPT, "rb") as script:
                self.reply(200, script.read(), "text/javascript")
        elif url.path.startswith("/soft/"):
            self.reply(204)  # the shell's update check: nothing new
        else:
            self.reply(404)

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")
        if self.path == "/round":
            self.reply(200, json.dumps(self.server.round_done(body)).encode(), "application/json")
            return
        if self.path == "/failed":
            self.server.failure = body
            self.server.finished.set()
        self.reply(204)


def status_kb(pid):
    """VmRSS and RssAnon of a process in kB and its thread count, or None when it is gone."""
    values = {}
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "RssAnon", "Threads"):
                    values[key] = int(rest.split()[0])
    except OSError:
        return None
    return values.get("VmRSS"), values.get("RssAnon"), values.get("Threads")


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


def sample(shell_pid):
    """One reading: the UI process and each kind of engine helper (summed if several)."""
    reading = {"ui_rss": None, "ui_anon": None, "ui_threads": None}
    ui = status_kb(shell_pid)
    if ui:
        reading["ui_rss"], reading["ui_anon"], reading["ui_threads"] = ui
    for kind, prefix in HELPERS.items():
        rss = anon = count = 0
        pids = []
        for pid in descendants(shell_pid):
            if command_name(pid).startswith(prefix):
                values = status_kb(pid)
                if values:
                    rss += values[0]
                    anon += values[1]
                    count += 1
                    pids.append(str(pid))
        reading[f"{kind}_rss"], reading[f"{kind}_anon"] = rss, anon
        reading[f"{kind}_pids"] = " ".join(pids)
    return reading


def prepare_home(home):
    """A fresh HOME whose default handler for web, mail and telephone links is a program
    that only notes the URL, so the opened links go nowhere."""
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    log = os.path.join(home, "opened-urls.txt")
    program = os.path.join(home, "record-url")
    with open(program, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
    os.chmod(program, 0o755)
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications)
    schemes = ["http", "https", "mailto", "tel"]
    with open(os.path.join(applications, "kestav-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                f"Exec={program} %u\nMimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
    os.makedirs(os.path.join(home, "config"))
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=kestav-recorder.desktop\n"
                                                      for s in schemes))
    return log


def xdotool(display, *args):
    result = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), capture_output=True,
                            text=True, timeout=30)
    return result.stdout


def answer_questions(display, stop_event, answered):
    """Presses Return in each question dialog that appears (its default button: yes). A
    dialog still there a second after its key press gets the key again."""
    pressed = {}
    while not stop_event.is_set():
        visible = [int(w) for w in xdotool(display, "search", "--onlyvisible", "--name",
                                           f"^{QUESTION_TITLE}$").split()]
        now = time.monotonic()
        for window in visible:
            first_seen, last_press = pressed.get(window, (now, None))
            pressed.setdefault(window, (first_seen, None))
            # Let a dialog finish mapping before it gets keys.
            if now - first_seen < 0.15 or (last_press is not None and now - last_press < 1.0):
                continue
            xdotool(display, "windowfocus", "--sync", str(window), "key", "--clearmodifiers", "Return")
            pressed[window] = (first_seen, now)
            answered[0] += last_press is None
        for window in [w for w in pressed if w not in visible]:
            del pressed[window]
        stop_event.wait(0.1)


def median_of(rows, key):
    values = [row[key] for row in rows if row[key] is not None]
    return statistics.median(values) if values else float("nan")


# Two-sided 95 % points of Student's t, by degrees of freedom.
T95 = {1: 12.71, 2: 4.30, 3: 3.18, 4: 2.78, 5: 2.57, 6: 2.45, 7: 2.36, 8: 2.31, 9: 2.26, 10: 2.23}
STRETCHES = 10


def trend(rows, key):
    """Slope of `key` (kB per round) and the half-width of its 95 % interval, from the line
    through the medians of STRETCHES equal stretches of rounds. Medians, because the
    allocators' and the garbage collectors' saws and the backing store mapped in and out
    would otherwise pull a line through every sample; the interval comes from how far the
    medians scatter about their line, so a saw as long as the run widens it instead of
    passing for growth or for none."""
    points = [(row["rounds"], row[key]) for row in rows if row[key] is not None]
    if len(points) < 2 * STRETCHES:
        return float("nan"), float("nan")
    first, last = points[0][0], points[-1][0]
    width = (last - first) / STRETCHES
    medians = []
    for stretch in range(STRETCHES):
        low, high = first + stretch * width, first + (stretch + 1) * width
        chosen = [(x, y) for x, y in points if low <= x < high or (stretch == STRETCHES - 1 and x == last)]
        if chosen:
            medians.append((statistics.median(x for x, _ in chosen), statistics.median(y for _, y in chosen)))
    if len(medians) < 4:
        return float("nan"), float("nan")
    xs, ys = zip(*medians)
    mean_x, mean_y = statistics.fmean(xs), statistics.fmean(ys)
    spread = sum((x - mean_x) ** 2 for x in xs)
    if spread == 0:
        return float("nan"), float("nan")
    slope = sum((x - mean_x) * (y - mean_y) for x, y in medians) / spread
    residuals = [y - (mean_y + slope * (x - mean_x)) for x, y in medians]
    freedom = len(medians) - 2
    error = (sum(r * r for r in residuals) / freedom / spread) ** 0.5
    return slope, T95[freedom] * error


def verdict(slope, half_width, limit, rounds):
    """GROWS when even the interval's low end is above the limit, flat when its high end is
    at most the limit; otherwise the run was too short to tell, and roughly how many rounds
    would do (the interval narrows at least as fast as 1 / rounds)."""
    if slope != slope or half_width != half_width:
        return "unsure", None
    if slope - half_width > limit:
        return "GROWS", None
    if slope + half_width <= limit:
        return "flat", None
    distance = abs(slope - limit)
    needed = rounds * half_width / distance if distance > 0 else float("inf")
    return "unsure", needed


# Judged: anonymous memory, which is what a leak adds to; VmRSS also moves with the web
# view's backing store (5-10 MB mapped in and out) and with file pages the kernel drops.
SERIES = (("ui_rss", "UI VmRSS", False), ("ui_anon", "UI RssAnon", True),
          ("web_rss", "web process VmRSS", False), ("web_anon", "web process RssAnon", True),
          ("network_rss", "network process VmRSS", False), ("network_anon", "network process RssAnon", True))


def report(rows, warmup_rounds, limit_kb, judged):
    """Prints the figures and returns the run's verdict: "PASS", "FAIL" or "UNDECIDED"."""
    # Only the samples taken while rounds were run: the idle ones after the last round
    # would weigh on the line's end.
    after = [row for row in rows if warmup_rounds <= row["rounds"] < rows[-1]["rounds"]]
    if len(after) < 2 * STRETCHES:
        print("too few samples after the warm-up for a trend")
        return "UNDECIDED"
    span = max(2, len(after) // 10)
    first, last = after[:span], after[-span:]
    rounds = after[-1]["rounds"] - after[0]["rounds"]
    per_round = (after[-1]["requests"] - after[0]["requests"]) / rounds if rounds else 0
    navigations = (after[-1]["navigations"] - after[0]["navigations"]) / rounds if rounds else 0
    print(f"\nmemory (MB; medians of the first and the last {span} samples after {warmup_rounds} warm-up rounds;"
          f" slope of the line through the medians of {STRETCHES} stretches of the {rounds} rounds, with its 95 %"
          f" interval, in MB per 100 rounds, kB per round, MB per 1,000 navigations and per 100k requests)")
    print(f"limit: {limit_kb:g} kB per round; GROWS when the interval lies above it, flat when it lies at or"
          f" below it, unsure otherwise (with the rounds a run would need to tell)")
    print(f"{'process':24} {'after warm-up':>13} {'at end':>7} {'growth':>7} {'/100 rounds':>18} {'kB/round':>9}"
          f" {'/1k nav':>8} {'/100k req':>9}  verdict")
    outcome = "PASS"
    needed = []
    for key, label, judge in SERIES:
        start, end = median_of(first, key) / 1024, median_of(last, key) / 1024
        slope, half_width = trend(after, key)
        per_navigations = f"{slope * 1000 / navigations / 1024:+8.3f}" if navigations else f"{'-':>8}"
        per_requests = f"{slope * 100_000 / per_round / 1024:+9.3f}" if per_round else f"{'-':>9}"
        judge = judge and label.split()[0].lower() in judged
        result, more = verdict(slope, half_width, limit_kb, rounds) if judge else ("-", None)
        if result == "GROWS":
            outcome = "FAIL"
        elif result == "unsure" and outcome == "PASS":
            outcome = "UNDECIDED"
        if more is not None:
            needed.append(more)
            result += f" (~{more:,.0f} rounds)" if more != float("inf") else " (at the limit)"
        interval = f"{slope * 100 / 1024:+.3f} ±{half_width * 100 / 1024:.3f}"
        print(f"{label:24} {start:13.1f} {end:7.1f} {end - start:+7.1f} {interval:>18} {slope:+9.2f}"
              f" {per_navigations} {per_requests}  {result}")
    print(f"\nverdict: {outcome}" + (f" (judged: {', '.join(sorted(judged))})" if outcome != "UNDECIDED" else
                                    f": run at least {max(needed):,.0f} rounds" if needed and max(needed) != float("inf")
                                    else ""))
    return outcome


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    program = parser.add_mutually_exclusive_group(required=True)
    program.add_argument("--shell", help="the shell built for the bench (kestav-admin-bench)")
    program.add_argument("--bare", help="the bare web view (kestav-bare-webview) instead, for navigations only")
    program.add_argument("--bare-echo", help="the bare echo program (kestav-bare-echo) instead, for requests,"
                         " questions and navigations")
    parser.add_argument("--port", type=int, default=47901, help="loopback port compiled into the bench shell")
    parser.add_argument("--rounds", type=int, default=2500)
    parser.add_argument("--requests", type=int, default=1000, help="mixed bridge requests per round")
    parser.add_argument("--events", type=int, default=100, help="events emitted (and delivered) per round")
    parser.add_argument("--opens", type=int, default=1, help="links opened through the default handler per round")
    parser.add_argument("--in-flight", type=int, default=50, help="requests in flight at a time")
    parser.add_argument("--warmup", type=int, default=50, help="rounds before the 'after warm-up' figure")
    parser.add_argument("--only", default=",".join(KINDS), help=f"comma-separated kinds of traffic: {KINDS}")
    parser.add_argument("--limit", type=float, default=0.1,
                        help="kB per round the UI, web and network processes may grow by (default 0.1)")
    parser.add_argument("--judge", default="ui,web,network",
                        help="the processes whose growth decides the verdict (ui, web, network)")
    parser.add_argument("--echo-reply", action="store_true",
                        help="with --bare-echo: requests answered through the message's own reply")
    parser.add_argument("--dwell", type=int, default=0, help="milliseconds each round waits before it ends")
    parser.add_argument("--interval", type=float, default=2.0, help="seconds between memory samples")
    parser.add_argument("--idle", type=float, default=10.0, help="seconds sampled after the last round")
    parser.add_argument("--stall", type=float, default=120.0, help="give up after this long without a round")
    parser.add_argument("--csv", default="soak.csv", help="where the samples go")
    parser.add_argument("--stderr", help="keep the standard error of the shell and the engine's processes here"
                        " (e.g. with JSC_logGC=1 in the environment: the script engine's heap after each collection)")
    options = parser.parse_args()

    kinds = set(filter(None, options.only.split(",")))
    if kinds - set(KINDS):
        sys.exit(f"unknown kinds {kinds - set(KINDS)}; known: {KINDS}")
    if options.bare and kinds != {"navigations"}:
        sys.exit("the bare web view has no bridge: run it with --only navigations")
    if options.bare_echo and kinds - {"requests", "questions", "navigations"}:
        sys.exit("the bare echo program echoes and asks: run it with --only requests,questions,navigations")
    server = serve_in_background(SoakServer, options.port)
    server.plan = {"rounds": options.rounds, "navigate": "navigations" in kinds,
                   "requests": options.requests if "requests" in kinds else 0,
                   "opens": options.opens if "requests" in kinds and not options.bare_echo else 0,
                   "events": options.events if "events" in kinds else 0,
                   "questions": "questions" in kinds, "in_flight": options.in_flight, "dwell": options.dwell,
                   "bare": ("echo-reply" if options.echo_reply else "echo") if options.bare_echo else int(bool(options.bare))}

    home = tempfile.mkdtemp(prefix="kestav-soak-")
    opened_log = prepare_home(home)
    env = {key: value for key, value in os.environ.items() if not key.startswith(("XDG_", "WAYLAND_", "DBUS_"))}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
               GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    xvfb, display = start_xvfb()
    env["DISPLAY"] = display
    stderr_path = os.path.join(home, "stderr")
    rows = []
    stop_answering = threading.Event()
    presses = [0]
    answering = threading.Thread(target=answer_questions, args=(display, stop_answering, presses), daemon=True)
    loads = [load_average()]
    started = time.monotonic()
    process = None
    try:
        with open(stderr_path, "wb") as err:
            bare = options.bare or options.bare_echo
            command = [bare, f"http://127.0.0.1:{options.port}{PAGES[0]}"] if bare else [options.shell]
            process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                       stdin=subprocess.DEVNULL)
        answering.start()
        with open(options.csv, "w", newline="") as out:
            columns = ["seconds", "rounds", "requests", "emitted", "delivered", "opens", "questions", "navigations",
                       "ui_rss", "ui_anon", "ui_threads", "web_rss", "web_anon", "network_rss", "network_anon", "web_pids",
                       "network_pids", "load"]
            writer = csv.DictWriter(out, fieldnames=columns, extrasaction="ignore")
            writer.writeheader()
            idle_since = None
            next_line = 0.0
            while True:
                now = time.monotonic()
                reading = sample(process.pid)
                row = {"seconds": round(now - started, 1), "load": round(load_average(), 2),
                       **server.snapshot(), **reading}
                rows.append(row)
                writer.writerow(row)
                out.flush()
                loads.append(row["load"])
                if now >= next_line:
                    print(f"{row['seconds']:7.0f} s  round {row['rounds']:5}  requests {row['requests']:8}"
                          f"  UI {row['ui_rss'] / 1024 if row['ui_rss'] else 0:6.1f} MB"
                          f"  web {row['web_rss'] / 1024:6.1f} MB  load {row['load']:.2f}", flush=True)
                    next_line = now + 30
                if process.poll() is not None:
                    sys.exit(f"the shell ended ({process.returncode})\n{open(stderr_path, errors='replace').read()[-3000:]}")
                if server.failure:
                    sys.exit(f"the page failed in round {server.failure.get('round')}: {server.failure.get('error')}")
                if server.finished.is_set():
                    idle_since = idle_since or now
                    if now - idle_since >= options.idle:
                        break
                elif now - server.last_progress > options.stall:
                    with open(stderr_path, errors="replace") as err:
                        tail = err.read()[-3000:]
                    sys.exit(f"no round finished in {options.stall:.0f} s (at round {server.totals['rounds']})\n{tail}")
                time.sleep(options.interval)
    finally:
        stop_answering.set()
        if process:
            stop(process, sorted(descendants(process.pid)))
        xvfb.terminate()
        xvfb.wait()
        server.shutdown()

    wall = time.monotonic() - started
    totals = server.snapshot()
    opened = 0
    if os.path.exists(opened_log):
        with open(opened_log) as log:
            opened = sum(1 for _ in log)
    if options.stderr:
        shutil.copyfile(stderr_path, options.stderr)
    shutil.rmtree(home, ignore_errors=True)
    rounds = server.round_times
    print(f"\n{totals['rounds']} rounds in {wall:.0f} s (round median {statistics.median(rounds):.0f} ms,"
          f" max {max(rounds):.0f} ms); load average during the run: median {statistics.median(loads):.2f},"
          f" max {max(loads):.2f}")
    print(f"bridge requests {totals['requests']} (events emitted {totals['emitted']} included),"
          f" events delivered to the page {totals['delivered']}, links opened {totals['opens']}"
          f" (the recording handler saw {opened}), questions answered {totals['questions']}"
          f" ({totals['yes']} yes; {presses[0]} dialogs pressed), navigations {totals['navigations']}")
    first_globals, last_globals = server.globals[0], server.globals[-1]
    print(f"own properties of the page's window after a round: {first_globals[1]} (round {first_globals[0]}),"
          f" {last_globals[1]} (round {last_globals[0]})")
    print(f"samples: {options.csv}")
    outcome = report(rows, options.warmup, options.limit, set(filter(None, options.judge.split(","))))
    sys.exit({"PASS": 0, "FAIL": 1, "UNDECIDED": 2}[outcome])


if __name__ == "__main__":
    main()
