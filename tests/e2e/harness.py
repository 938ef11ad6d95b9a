"""End-to-end harness: the real shell under Xvfb, talking to loopback servers.

Every test process moves itself into a private network namespace (when it may),
so the fixed ports compiled into the test build of the shell never collide with
anything else on the machine, and nothing can leave the machine. Where it may not,
it waits its turn on those ports.
"""
import fcntl
import json
import os
import queue
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from http_test_server import TlsCapableServer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
# The origin compiled into kestav-admin-e2e, and a second port for "other origin" pages.
APP_PORT = 47811
OTHER_PORT = 47812
APP_ORIGIN = f"http://127.0.0.1:{APP_PORT}"
OTHER_ORIGIN = f"http://127.0.0.1:{OTHER_PORT}"
TITLE = "KESTAV管理端"


def enter_private_network():
    """Re-executes this process in new network and mount namespaces: only loopback is
    up, and the X server sockets are private, so concurrent tests cannot meet."""
    if os.environ.get("KESTAV_E2E_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix"], check=True)
        return
    if os.geteuid() != 0 or not shutil.which("unshare"):
        hold_shared_ports()
        return
    env = dict(os.environ, KESTAV_E2E_NETNS="1")
    os.execvpe("unshare", ["unshare", "--net", "--mount", "--propagation", "private", "--", sys.executable]
               + sys.argv, env)


_ports_lock = None


def hold_shared_ports():
    """Without a namespace of its own, a test process takes turns with the others on the fixed
    ports: it holds a machine-wide lock until it exits."""
    global _ports_lock
    _ports_lock = open(os.path.join(tempfile.gettempdir(), "kestav-e2e-ports.lock"), "a")
    print("no private network: waiting for other end-to-end runs to leave the fixed ports", file=sys.stderr)
    fcntl.flock(_ports_lock, fcntl.LOCK_EX)


def wait_for(condition, timeout=15, interval=0.1, what="the condition"):
    """Polls `condition` until it gives a true value and returns that value; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not come about within {timeout} s")
        time.sleep(interval)


def holds_for(check, settle, interval=0.1):
    """Proves an absence: nothing tells when something that should not happen has not
    happened, so `check` (which raises when it finds it) runs again and again for `settle`
    seconds, the time anything late would take to show, and once more at the end."""
    deadline = time.monotonic() + settle
    while time.monotonic() < deadline:
        check()
        time.sleep(interval)
    check()


def engine_processes(root, kind="WebKitWebProces"):
    """The engine's helper processes of one kind (their command name, cut at 15 characters
    as /proc has it) among the descendants of the process `root`."""
    children = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
        except (OSError, IndexError):
            continue
        children.setdefault(int(fields[1]), []).append((int(entry), name))
    found, pending = [], [root]
    while pending:
        for pid, name in children.get(pending.pop(), []):
            pending.append(pid)
            if name.startswith(kind):
                found.append(pid)
    return found


def output_folder():
    """Where a run leaves what must outlive a test's home folder (screenshots of failures)."""
    return os.environ.get("KESTAV_E2E_OUTPUT") or os.path.join(tempfile.gettempdir(), "kestav-e2e-output")


def shell_binary():
    path = os.environ.get("KESTAV_E2E_SHELL")
    if not path or not os.path.exists(path):
        raise unittest.SkipTest("KESTAV_E2E_SHELL does not name the test build of the shell")
    return path


class Display:
    """An Xvfb server on a free display number, optionally with a window manager."""

    def __init__(self, window_manager=False, size="1920x1080x24"):
        # Servers of concurrent tests may race for one display number, and the loser ends:
        # it tries again.
        for _ in range(3):
            number = self.start_xvfb(size)
            if number:
                break
        else:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        # Wait until clients get in before any test starts one.
        deadline = time.monotonic() + 10
        while subprocess.run(["xdpyinfo", "-display", self.name], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError(f"Xvfb on {self.name} does not accept clients")
            time.sleep(0.05)
        self.wm = None
        if window_manager:
            self.wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.name),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # A window mapped before the manager runs would never be framed.
            wait_for(lambda: "window id #" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False),
                     timeout=10, what="the window manager")

    def start_xvfb(self, size):
        """Starts Xvfb on a free display; returns its number, or nothing when it ended."""
        read, write = os.pipe()
        # -noreset: by default the server resets whenever its last client leaves (each
        # xdotool query, for one), and a client that connects meanwhile is turned away.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp",
                                      "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    self.xvfb.wait()
                    return b""
                number += chunk
        return number

    def run(self, *args, check=True):
        result = subprocess.run(list(args), env=dict(os.environ, DISPLAY=self.name), capture_output=True, text=True,
                                timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def windows(self, name=TITLE):
        out = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return [int(w) for w in out.split()]

    def geometry(self, window):
        """(x, y, width, height) of a window's client area on the screen."""
        info = self.run("xwininfo", "-id", str(window))
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def managed(self, window):
        """Waits until the window manager has framed `window` (it then takes close requests for it)."""
        wait_for(lambda: "=" in self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False),
                 what="the window manager's frame")

    def request_close(self, window):
        """What the title bar's close box does: the window manager sends the window
        WM_DELETE_WINDOW, asked here the way a taskbar asks it."""
        self.run("wmctrl", "-i", "-c", hex(window))

    def pixel(self, window, x, y):
        """The colour (8-bit red, green, blue) at a point of a window's client area."""
        out = self.run("import", "-window", str(window), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-")
        found = re.search(r"^0,0: \((\d+),(\d+),(\d+)", out, re.MULTILINE)
        if not found:
            raise RuntimeError(f"no colour in {out!r}")
        return tuple(int(value) for value in found.groups())

    def title(self, window):
        return self.xdotool("getwindowname", str(window)).strip()

    def screenshot(self, path):
        if shutil.which("import"):
            self.run("import", "-window", "root", path, check=False)

    def close(self):
        for process in (self.wm, self.xvfb):
            if process:
                process.terminate()
                process.wait(timeout=10)


class Server:
    """A loopback HTTP server on the app port and the other port.

    Static files come from tests/e2e/pages under /e2e/; `routes` maps a path to a
    function(handler) -> (status, headers, body bytes) or None; POST /results and
    POST /harness are for the page-side runner. With `tls` (certificate and key
    files) it speaks HTTPS instead.
    """

    def __init__(self, ports=(APP_PORT, OTHER_PORT), tls=None):
        self.routes = {}
        self.actions = {}
        self.results = queue.Queue()
        self.requests = []
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def body(self):
                length = int(self.headers.get("Content-Length") or 0)
                return self.rfile.read(length) if length else b""

            def reply(self, status, headers, body):
                self.send_response(status)
                for key, value in headers.items():
                    self.send_header(key, value)
                if body is not None and "Transfer-Encoding" not in headers:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if body:
                    self.wfile.write(body)

            def handle_any(self):
                path = self.path.split("?", 1)[0]
                server.requests.append((self.command, self.path, dict(self.headers), self.server.server_port))
                # Readable from documents of other origins, opaque ones (sandboxed pages) included.
                runner_headers = {"Content-Type": "application/json", "Access-Control-Allow-Origin": "*"}
                if self.command == "POST" and path == "/results":
                    server.results.put(json.loads(self.body()))
                    return self.reply(200, runner_headers, b"{}")
                if self.command == "POST" and path == "/harness":
                    request = json.loads(self.body())
                    try:
                        answer = server.actions[request["action"]](**request.get("args", {}))
                    except Exception as error:  # reported to the page, which fails its case
                        answer = {"error": f"{type(error).__name__}: {error}"}
                    return self.reply(200, runner_headers, json.dumps(answer).encode())
                route = server.routes.get(path)
                if route:
                    response = route(self)
                    if response is None:
                        return None
                    return self.reply(*response)
                if path.startswith("/e2e/"):
                    file = os.path.normpath(os.path.join(PAGES, path[len("/e2e/"):]))
                    if file.startswith(PAGES + os.sep) and os.path.isfile(file):
                        kind = "application/javascript" if file.endswith(".js") else "text/html; charset=utf-8"
                        with open(file, "rb") as f:
                            return self.reply(200, {"Content-Type": kind}, f.read())
                return self.reply(404, {"Content-Type": "text/plain"}, b"not found")

            do_GET = do_POST = do_HEAD = handle_any

        self.servers = []
        tls_context = None
        if tls:
            tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls_context.load_cert_chain(*tls)
        for port in ports:
            http = TlsCapableServer(("127.0.0.1", port), Handler, tls_context)
            threading.Thread(target=http.serve_forever, daemon=True).start()
            self.servers.append(http)

    def page(self, path, html):
        self.routes[path] = lambda handler: (200, {"Content-Type": "text/html; charset=utf-8"}, html.encode())

    def close(self):
        for http in self.servers:
            http.shutdown()
            http.server_close()


def console_page(case_files, extra_head=""):
    scripts = "\n".join(f'<script src="/e2e/cases/{name}"></script>' for name in case_files)
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>e2e console</title>
<script src="/e2e/runner.js"></script>
{scripts}
{extra_head}
</head><body><h1>e2e console</h1>
<script>addEventListener("load", () => setTimeout(runCases, 100));</script>
</body></html>"""


# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer write when they
# find something (the sanitized builds of the shell report on standard error).
SANITIZER_REPORT = re.compile(r"(ERROR|WARNING): \w+Sanitizer|^\S+:\d+:\d+: runtime error: ", re.MULTILINE)
# What a broken thread rule writes before it ends the shell (support/thread_check).
THREAD_RULE_BROKEN = "UI thread only: "
# The ends of a program that failed; no test sends these. A wrapper shell (sh -c) reports them as 128 + n.
FAULT_SIGNALS = {signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE}


def ended_by_fault(code, output):
    """Whether a shell that ended with `code`, having written `output`, crashed or broke a rule."""
    by_signal = -code if code < 0 else code - 128
    return (by_signal in FAULT_SIGNALS or THREAD_RULE_BROKEN in output
            or (code != 0 and SANITIZER_REPORT.search(output) is not None))


def describe_end(code):
    if code < 0:
        return f"signal {signal.Signals(-code).name}"
    return f"exit code {code}"


class ShellDied(AssertionError):
    """A shell crashed (or broke a thread rule) while the test waited for something else."""


_deaths = []


def _raise_death(signum, frame):
    if _deaths:
        raise ShellDied(_deaths.pop(0))


def _watch_for_faults():
    """Makes the death of a shell by a fault interrupt whatever the test's main thread is
    waiting for (a queue, an event, a sleep, a child): the test fails at once with the
    shell's end and its standard error, not after its own time-out."""
    if threading.current_thread() is threading.main_thread() and signal.getsignal(signal.SIGUSR2) is not _raise_death:
        signal.signal(signal.SIGUSR2, _raise_death)


class Shell:
    """One run of the test build of the shell in a fresh home folder."""

    def __init__(self, display, home, binary=None, args=(), wrapper=(), env=None):
        """`env`: variables set for the shell on top of the test's own (PATH, say)."""
        extra_env = env
        env = dict(os.environ)
        env.update({
            "DISPLAY": display.name,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "TMPDIR": os.path.join(home, "tmp"),
        })
        env.update(extra_env or {})
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
            os.makedirs(env[key], mode=0o700, exist_ok=True)
        self.env = env
        self.display = display
        self.stderr_path = os.path.join(home, "shell.stderr")
        self.stderr = open(self.stderr_path, "wb")
        self.stopping = False
        _watch_for_faults()
        self.process = subprocess.Popen(list(wrapper) + [binary or shell_binary(), *args], env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        threading.Thread(target=self.watch, daemon=True).start()

    def watch(self):
        # Waits for the end without reaping the process: the Popen object stays in charge of it.
        try:
            end = os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOWAIT)
        except ChildProcessError:  # reaped already: the test waited for this end
            return
        code = end.si_status if end.si_code == os.CLD_EXITED else -end.si_status
        if self.stopping:
            return
        with open(self.stderr_path, "rb") as f:
            output = f.read().decode(errors="replace")
        if ended_by_fault(code, output) and signal.getsignal(signal.SIGUSR2) is _raise_death:
            _deaths.append(f"the shell died ({describe_end(code)}); its standard error:\n{output[-6000:]}")
            os.kill(os.getpid(), signal.SIGUSR2)

    def main_window(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.display.windows()
            if windows:
                return windows[0]
            if self.process.poll() is not None:
                raise AssertionError(f"shell ended with {describe_end(self.process.returncode)}: {self.error_output()}")
            time.sleep(0.1)
        raise AssertionError("the shell's window did not appear")

    def wait(self, timeout=20):
        return self.process.wait(timeout=timeout)

    def error_output(self):
        self.stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        """Ends the shell (a sanitized build then checks for leaks); returns what a
        sanitizer reported during the run, or None."""
        self.stopping = True
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.stderr.closed:
            return None
        output = self.error_output()
        self.stderr.close()
        found = SANITIZER_REPORT.search(output)
        return output[max(0, found.start() - 200):] if found else None


class ShellTestCase(unittest.TestCase):
    """Xvfb, the loopback server and a temporary home for each test."""

    window_manager = False

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kestav-e2e-")
        self.display = Display(window_manager=self.window_manager)
        self.server = Server()
        self.shells = []
        self.addCleanup(self.cleanup)
        self.server.actions.update({
            "answerDialog": self.answer_dialog,
            "windowGeometry": lambda: list(self.display.geometry(self.main_window)),
            "click": self.click,
        })

    def cleanup(self):
        try:
            self.stop_shells()
        finally:
            self.server.close()
            self.display.close()
            shutil.rmtree(self.home, ignore_errors=True)

    def stop_shells(self):
        """Stops every shell started so far; what a sanitizer reported fails the test."""
        reports = [report for report in (shell.stop() for shell in self.shells) if report]
        self.shells.clear()
        if reports:
            raise AssertionError("a sanitizer reported:\n" + "\n\n".join(reports))

    def start_shell(self, **kwargs):
        shell = Shell(self.display, self.home, **kwargs)
        self.shells.append(shell)
        return shell

    def save_screenshot(self, reason):
        """Saves the screen where it outlives the test's home folder, and says where."""
        folder = os.path.join(output_folder(), os.path.splitext(os.path.basename(sys.argv[0]))[0])
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{type(self).__name__}.{self._testMethodName}.{reason}.png")
        self.display.screenshot(path)
        print(f"\nscreenshot: {path}", file=sys.stderr)
        return path

    def install_recording_handler(self):
        """Makes a recording program the default handler for web, mail and telephone links.

        Returns the file that receives one line per opened URL."""
        log = os.path.join(self.home, "opened-urls.txt")
        program = os.path.join(self.home, "record-url")
        with open(program, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        os.chmod(program, 0o755)
        applications = os.path.join(self.home, "data", "applications")
        os.makedirs(applications, exist_ok=True)
        schemes = ["http", "https", "mailto", "tel"]
        with open(os.path.join(applications, "kestav-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                    f"Exec={program} %u\nMimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
        os.makedirs(os.path.join(self.home, "config"), exist_ok=True)
        with open(os.path.join(self.home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=kestav-recorder.desktop\n"
                                                          for s in schemes))
        return log

    def click(self, x, y):
        """Clicks at a point given in the main window's client coordinates (CSS pixels at scale 1)."""
        left, top, _, _ = self.display.geometry(self.main_window)
        self.display.xdotool("mousemove", "--sync", str(left + int(x)), str(top + int(y)))
        self.display.xdotool("click", "1")
        return {}

    def answer_dialog(self, key="Return", title=None, timeout=15):
        """Waits for a dialog window (another window than the main one) and presses `key` in it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            others = [w for w in self.display.windows(title or ".") if w != self.main_window]
            if others:
                dialog = others[-1]
                time.sleep(0.3)  # let the dialog finish mapping before it gets keys
                dialog_title = self.display.title(dialog)
                self.display.xdotool("windowfocus", "--sync", str(dialog), check=False)
                self.display.xdotool("key", "--clearmodifiers", key)
                return {"title": dialog_title}
            time.sleep(0.1)
        raise AssertionError("no dialog appeared")

    def page_results(self, shell, timeout=120):
        """The page runner's results; fails as soon as `shell` has ended, however it ended."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self.server.results.get(timeout=0.2)
            except queue.Empty:
                pass
            if shell.process.poll() is not None:
                self.fail(f"the shell ended ({describe_end(shell.process.returncode)}) before the page reported; "
                          f"its standard error:\n{shell.error_output()}")
            if time.monotonic() > deadline:
                self.save_screenshot("timeout")
                self.fail(f"the page reported no results within {timeout} s; shell stderr:\n{shell.error_output()}")

    def run_page_cases(self, case_files, timeout=120, extra_head="", **shell_options):
        """Serves the runner with `case_files` as the console page and returns the results."""
        self.server.page("/admin/", console_page(case_files, extra_head))
        shell = self.start_shell(**shell_options)
        self.main_window = shell.main_window()
        results = self.page_results(shell, timeout)
        failures = [f"{r['name']}: {r.get('error')}" for r in results if not r["ok"]]
        self.assertFalse(failures, "\n" + "\n".join(failures))
        self.assertTrue(results, "no cases ran")
        return shell, results
