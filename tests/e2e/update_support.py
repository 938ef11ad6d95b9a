"""Shared pieces of the self-update tests: the page that reports status events, signed
release archives, and a test case that runs the shell from a copy it may replace."""
import base64
import io
import json
import os
import platform
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import zipfile

import harness
from harness import APP_ORIGIN, TITLE, ShellTestCase

ENDPOINT = f"/soft/linux/{platform.machine()}/0.0.1"
RELEASE = "/release.zip"
EXECUTABLE = "kestav-admin-e2e"
INSTALL_TITLE = f"A new version of {TITLE} is available! "
RESTART_TITLE = "Ready to Restart"
# The copy of the shell gets an unusual mode, so that keeping it is visible.
MODE = 0o750

# Listens for status events before it tells the harness so, then (optionally) asks
# for more update checks; everything it sees goes back to the harness. After each
# status event it asks the shell for its version, to show that the shell still serves.
PAGE = """<!doctype html><meta charset="utf-8"><title>update e2e</title>
<script>
(async () => {
  const tell = (action, args) => fetch("/harness", { method: "POST", body: JSON.stringify({ action, args }) });
  const problem = (error) => tell("pageError", { text: String((error && error.message) || error) });
  try {
    await window.__HOST__.event.listen("host://update-status", (event) => {
      tell("status", { event });
      window.__HOST__.app.getVersion().then((version) => tell("alive", { version }), problem);
    });
    await tell("listening", {});
    for (let i = 0; i < EMIT_UPDATE; i++) await window.__HOST__.event.emit("host://update");
  } catch (error) {
    problem(error);
  }
})();
</script>"""


def sign(data, comment=None):
    """The signature text of `data`: base64 of the minisign signature file, with
    minisign's own trusted comment or `comment`."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "release.zip")
        with open(path, "wb") as f:
            f.write(data)
        key = os.path.join(os.environ["KESTAV_E2E_KEYS"], "update.key")
        subprocess.run(["minisign", "-S", "-W", "-s", key, "-m", path, *(["-t", comment] if comment else [])],
                       check=True, capture_output=True)
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


def release_archive(files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in files.items():
            archive.writestr(name, content)
    return buffer.getvalue()


class UpdateTestCase(ShellTestCase):
    """Serves the update page; the shell runs from a copy in the test's home."""

    def setUp(self):
        super().setUp()
        if not os.environ.get("KESTAV_E2E_KEYS"):
            self.skipTest("KESTAV_E2E_KEYS does not name the test signing keys")
        self.listening = threading.Event()
        self.statuses = queue.Queue()
        self.alive = queue.Queue()
        self.page_errors = []
        self.server.actions.update({
            "listening": lambda: self.listening.set() or {},
            "status": lambda event: self.statuses.put(event) or {},
            "pageError": lambda text: self.page_errors.append(text) or {},
            "alive": lambda version: self.alive.put(version) or {},
        })
        # The shell runs from a copy, which the update may replace; the build stays as it is.
        self.install_dir = os.path.join(self.home, "app")
        os.makedirs(self.install_dir)
        self.executable = os.path.join(self.install_dir, EXECUTABLE)
        shutil.copy(harness.shell_binary(), self.executable)
        os.chmod(self.executable, MODE)
        with open(self.executable, "rb") as f:
            self.original = f.read()
        self.marker = os.path.join(self.home, "restarted-with")
        # The "new version": records the arguments it was started with.
        self.new_executable = f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{self.marker}'\n".encode()

    # ---- server side ----

    def serve_page(self, emit_update=False):
        self.server.page("/admin/", PAGE.replace("EMIT_UPDATE", str(int(emit_update))))

    def serve_endpoint(self, answer, raw=False):
        """Every check waits until the page listens, so no status event can be missed.
        `answer()` gives (status, headers, body); with `raw`, `answer(handler)` writes the
        answer itself (and returns None)."""
        def route(handler):
            self.listening.wait(30)
            return answer(handler) if raw else answer()
        self.server.routes[ENDPOINT] = route

    def offer(self, url, signature):
        """The check offers release 0.0.2, to be downloaded from `url`."""
        manifest = {
            "version": "v0.0.2",
            "notes": "Faster start.",
            "pub_date": "2024-05-01T10:00:00Z",
            "platforms": {f"linux-{platform.machine()}": {"url": url, "signature": signature}},
        }
        self.serve_endpoint(lambda: (200, {"Content-Type": "application/json"}, json.dumps(manifest).encode()))

    def offer_release(self, archive, signature):
        self.offer(APP_ORIGIN + RELEASE, signature)
        self.server.routes[RELEASE] = lambda handler: (200, {"Content-Type": "application/zip"}, archive)

    def requests_for(self, path):
        return [r for r in self.server.requests if r[0] == "GET" and r[1] == path]

    def wait_for_requests(self, path, count, timeout=60):
        deadline = time.monotonic() + timeout
        while len(self.requests_for(path)) < count and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertGreaterEqual(len(self.requests_for(path)), count, f"requests for {path}")

    # ---- shell side ----

    def start(self, args=(), wrapper=(), env=None):
        shell = self.start_shell(binary=self.executable, args=args, wrapper=wrapper, env=env)
        deadline = time.monotonic() + 60
        # The install question's title holds the product name too: take the window titled exactly so.
        while time.monotonic() < deadline:
            mains = [w for w in self.display.windows() if self.exact_title(w) == TITLE]
            if mains:
                self.main_window = mains[0]
                return shell
            self.assertIsNone(shell.process.poll(), shell.error_output())
            time.sleep(0.1)
        self.fail("the shell's window did not appear")

    def exact_title(self, window):
        # Only the line end goes: the install question's title ends with a space. A window
        # that is gone by now has no title.
        return self.display.xdotool("getwindowname", str(window), check=False).removesuffix("\n")

    def dialogs(self, title):
        return [w for w in self.display.windows(".") if w != self.main_window and self.exact_title(w) == title]

    def wait_for_dialogs(self, title, count=1, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(self.dialogs(title)) >= count:
                return
            time.sleep(0.1)
        titles = [self.exact_title(w) for w in self.display.windows(".")]
        self.fail(f"{count} dialog(s) titled {title!r} did not appear; windows: {titles}; "
                  f"status events: {list(self.statuses.queue)}")

    def answer(self, title, key):
        """Presses `key` in the newest dialog titled `title` (Return: Yes, Escape: No)."""
        self.wait_for_dialogs(title)
        dialog = self.dialogs(title)[-1]
        time.sleep(0.3)  # let the dialog finish mapping before it gets keys
        self.display.xdotool("windowfocus", "--sync", str(dialog), check=False)
        self.display.xdotool("key", "--clearmodifiers", key)
        deadline = time.monotonic() + 10
        while dialog in self.dialogs(title) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertNotIn(dialog, self.dialogs(title), f"the dialog ignored {key}")

    def status_events(self, count, timeout=20):
        events = []
        for _ in range(count):
            try:
                events.append(self.statuses.get(timeout=timeout))
            except queue.Empty:
                self.fail(f"{len(events)} of {count} status events arrived: {events}; page errors: {self.page_errors}")
        return events

    def assert_no_status_event(self, wait=1.5):
        time.sleep(wait)
        self.assertTrue(self.statuses.empty(), self.statuses.queue)

    def assert_unchanged(self):
        with open(self.executable, "rb") as f:
            self.assertTrue(f.read() == self.original, "the executable was modified")
