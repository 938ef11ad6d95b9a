#!/usr/bin/env python3
"""Runs the demo: the demo server and the shell, until the last shell started from
--shell has ended (an update's restart starts a new one).

With --tour FOLDER (what scripts/run does when there is no display) the demo runs
under its own Xvfb and takes itself through the whole product: the console with every
permitted feature, the install question at start-up (answered No), the "Check for
updates" button, the install question again (Yes), download, verification and
installation of the release, the restart question (Yes) and the restarted shell.
Each step leaves a screenshot in FOLDER, and FOLDER/tour.json records what the
console reported. Exit code 0 when every step happened.
"""
import argparse
import json
import os
import queue
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server import DemoServer  # noqa: E402

TITLE = "KESTAV管理端"
INSTALL_QUESTION = f"^A new version of {TITLE} is available! $"
RESTART_QUESTION = "^Ready to Restart$"
PAGE_QUESTION = "^A question$"
TIMEOUT = 90


def processes_running(executable):
    """Ids of the processes whose program is `executable` (a replaced one no longer counts)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == executable:
                    found.append(int(entry))
            except OSError:
                pass
    return found


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.name = ":" + pipe.readline().strip()
        deadline = time.monotonic() + 20
        while subprocess.run(["xdpyinfo", "-display", self.name], capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb does not accept clients")
            time.sleep(0.1)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Tour:
    def __init__(self, shell, server, reports, folder):
        self.shell, self.server, self.reports, self.folder = shell, server, reports, folder
        self.steps = []
        self.main_window = None

    def x(self, *args, check=True):
        result = subprocess.run(args, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def windows(self, title):
        out = self.x("xdotool", "search", "--onlyvisible", "--name", title, check=False)
        return [int(w) for w in out.split()]

    def wait_for(self, what, probe, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = probe()
            if value:
                return value
            time.sleep(0.2)
        self.screenshot("failed.png")
        raise RuntimeError(f"tour: {what} did not happen within {timeout} s")

    def report(self, kind, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                report = self.reports.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                break
            if report.get("kind") == kind:
                return report
        self.screenshot("failed.png")
        raise RuntimeError(f"tour: the console sent no {kind} report")

    def screenshot(self, name):
        time.sleep(3)  # the web view paints seconds after the page has changed on a busy machine
        self.x("import", "-window", "root", os.path.join(self.folder, name), check=False)

    def press(self, title, key):
        window = self.wait_for(f"a dialog {title!r}", lambda: self.windows(title))[-1]
        time.sleep(0.4)  # mapped, but not yet ready for keys
        self.x("xdotool", "windowfocus", "--sync", str(window), check=False)
        self.x("xdotool", "key", "--clearmodifiers", key)
        self.wait_for(f"the dialog {title!r} to close", lambda: window not in self.windows(title), timeout=20)

    def click_in_main_window(self, point):
        info = self.x("xwininfo", "-id", str(self.main_window))
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        left, top = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
        self.x("xdotool", "mousemove", "--sync", str(left + int(point["x"])), str(top + int(point["y"])))
        self.x("xdotool", "click", "1")

    def step(self, text):
        print("tour:", text, file=sys.stderr, flush=True)
        self.steps.append(text)

    def run(self):
        self.main_window = self.wait_for("the shell's window", lambda: self.windows(f"^{TITLE}$"))[0]
        ready = self.report("ready")
        self.step("the console filled every panel")
        self.wait_for("the install question at start-up", lambda: self.windows(INSTALL_QUESTION))
        self.screenshot("1-update-question.png")
        self.press(INSTALL_QUESTION, "Escape")
        self.step("answered No to the install question at start-up")
        self.screenshot("2-console.png")

        self.click_in_main_window(ready["buttons"]["ping"])
        self.report("ping")
        self.step("an event went from the page through the shell and back")
        self.click_in_main_window(ready["buttons"]["ask"])
        self.wait_for("the page's question", lambda: self.windows(PAGE_QUESTION))
        self.screenshot("3-page-question.png")
        self.press(PAGE_QUESTION, "Return")
        self.report("ask")
        self.step("the page asked its own question and got the answer")

        self.click_in_main_window(ready["buttons"]["update"])
        self.step('pressed "Check for updates"')
        self.press(INSTALL_QUESTION, "Return")
        self.step("answered Yes: download, verification and installation follow")
        self.wait_for("the restart question", lambda: self.windows(RESTART_QUESTION))
        self.screenshot("4-restart-question.png")
        self.press(RESTART_QUESTION, "Return")
        self.step("answered Yes to the restart question")
        self.wait_for("the first shell to end", lambda: self.shell.poll() is not None, timeout=30)
        if self.shell.returncode != 0:
            raise RuntimeError(f"tour: the shell ended with {self.shell.returncode}")
        self.report("ready")
        self.main_window = self.wait_for("the restarted shell's window", lambda: self.windows(f"^{TITLE}$"))[0]
        self.step("the restarted shell shows the console again")
        self.screenshot("5-restarted.png")


def start_shell(executable, display=None):
    env = dict(os.environ, NO_AT_BRIDGE="1")
    if display:
        env["DISPLAY"] = display
    return subprocess.Popen([executable], env=env)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shell", required=True, help="the installed shell to start")
    parser.add_argument("--port", type=int, default=47800)
    parser.add_argument("--releases", help="the release folder made by tools/demo/make-release")
    parser.add_argument("--tour", metavar="FOLDER", help="run the tour under Xvfb; screenshots go to FOLDER")
    args = parser.parse_args()
    executable = os.path.realpath(args.shell)

    reports = queue.Queue()

    def on_report(report):
        reports.put(report)
        line = json.dumps(report, ensure_ascii=False)
        print("console:", line if len(line) < 300 else line[:297] + "...", file=sys.stderr, flush=True)

    server = DemoServer(args.port, args.releases, on_report).serve_in_background()
    if not args.tour:
        print(f"demo: console on http://127.0.0.1:{args.port}/admin/; close the window to end", file=sys.stderr)
        try:
            start_shell(executable).wait()
            while processes_running(executable):  # restarted after an update
                time.sleep(1)
        except KeyboardInterrupt:  # the shell got the same Ctrl-C and ends too
            pass
        server.close()
        return 0

    os.makedirs(args.tour, exist_ok=True)
    display = Xvfb()
    os.environ["DISPLAY"] = display.name
    shell = start_shell(executable, display.name)
    tour = Tour(shell, server, reports, args.tour)
    code = 0
    try:
        tour.run()
    except RuntimeError as error:
        print(error, file=sys.stderr)
        code = 1
    finally:
        for pid in processes_running(executable):
            os.kill(pid, signal.SIGTERM)
        if shell.poll() is None:
            shell.terminate()
            shell.wait(timeout=10)
        deadline = time.monotonic() + 10
        while processes_running(executable) and time.monotonic() < deadline:
            time.sleep(0.2)
        with open(os.path.join(args.tour, "tour.json"), "w", encoding="utf-8") as f:
            json.dump({"ok": code == 0, "steps": tour.steps, "reports": server.reports,
                       "delivered": server.delivered.is_set()}, f, ensure_ascii=False, indent=2)
        display.close()
        server.close()
    return code


if __name__ == "__main__":
    sys.exit(main())
