"""The page bridge in the real shell: the case tables of the page-side runner, and
the cases that need the world outside the page (other origins, clicks, dialogs)."""
import json
import os
import platform
import sys
import threading
import time
import unittest

import harness
from harness import APP_ORIGIN, OTHER_ORIGIN, ShellTestCase

SCOPE_REFUSAL = ("Scope not defined for window `main` and URL `{url}`. "
                 "See https://kestav.invalid/docs/remote-access and https://kestav.invalid/docs/scopes")

# A frame of another origin tries every way to reach the native side; the top page
# listens for the event that any successful attempt would emit.
FRAME = """<!doctype html><script>
const attempts = [];
const tryIt = (name, fn) => { try { fn(); attempts.push(name + ": no error"); } catch (e) { attempts.push(name + ": " + e.name); } };
const request = JSON.stringify({ cmd: "host", callback: 1, error: 2, __hostModule: "Event",
  message: { cmd: "emit", event: "from-frame", payload: "leaked" } });
tryIt("own ipc", () => window.ipc.postMessage(request));
tryIt("parent ipc", () => parent.ipc.postMessage(request));
tryIt("top ipc", () => top.ipc.postMessage(request));
tryIt("parent invoke", () => parent.__HOST_INVOKE__("host", JSON.parse(request)));
tryIt("own handler", () => window.webkit.messageHandlers.bridge.postMessage(request));
tryIt("parent event", () => parent.document.dispatchEvent(new CustomEvent("__TRANSPORT_MESSAGE__", { detail: "0".repeat(32) + request })));
tryIt("own event", () => document.dispatchEvent(new CustomEvent("__TRANSPORT_MESSAGE__", { detail: "0".repeat(32) + request })));
tryIt("html message", () => parent.postMessage(request, "*"));
parent.postMessage({ frameDone: attempts }, "*");
</script>"""

FRAME_CASES = """<script>
registerCases("security", [{ name: "a frame of another origin reaches nothing", timeout: 20000, run: async (t) => {
  const leaked = [];
  const stop = await window.__HOST__.event.listen("from-frame", (event) => leaked.push(event.payload));
  const done = new Promise((resolve) => addEventListener("message", (e) => e.data && e.data.frameDone && resolve(e.data.frameDone)));
  const frame = document.createElement("iframe");
  frame.src = "%OTHER%/frame.html";
  document.body.appendChild(frame);
  const attempts = await done;
  await t.sleep(1500);
  t.deepEq(leaked, [], "nothing was emitted; attempts: " + attempts.join("; "));
  // The frame's navigation did not change what the top document may do.
  t.eq(await window.__HOST__.app.getVersion(), "0.0.1");
  stop();
} }]);
</script>""".replace("%OTHER%", OTHER_ORIGIN)

OTHER_ORIGIN_CASES = """<script>
registerCases("other origin", [{ name: "every request gets the scope refusal", run: async (t) => {
  const refusal = %REFUSAL%;
  t.eq(await t.rejects(window.__HOST__.app.getVersion()), refusal, "module request");
  t.eq(await t.rejects(window.__HOST__.invoke("greet", { name: "x" })), refusal, "product command");
  t.eq(await t.rejects(window.__HOST__.event.listen("x", () => {})), refusal, "event listen");
  t.eq(await t.rejects(window.__HOST__.shell.open("https://example.invalid/x")), refusal, "shell open");
} }]);
</script>"""

LINK_CASES = """<script>
registerCases("links", [{ name: "a _blank https link opens in the default handler", timeout: 20000, run: async (t) => {
  const link = document.createElement("a");
  link.href = "https://example.invalid/docs?q=1";
  link.target = "_blank";
  link.textContent = "external documentation";
  link.style = "position: fixed; left: 100px; top: 200px; font-size: 40px";
  document.body.appendChild(link);
  window.marker = "stayed";
  const box = link.getBoundingClientRect();
  await t.harness("click", { x: box.left + 20, y: box.top + box.height / 2 });
  const { urls } = await t.harness("openedUrls", { count: 1 });
  t.deepEq(urls, ["https://example.invalid/docs?q=1"]);
  t.eq(window.marker, "stayed", "the window stays on its page");
  t.eq(location.pathname, "/admin/");
} }, { name: "shell open hands one argument to the handler", run: async (t) => {
  t.eq(await window.__HOST__.shell.open('https://example.invalid/a" b c'), null);
  const { urls } = await t.harness("openedUrls", { count: 2 });
  t.eq(urls[1], 'https://example.invalid/a" b c');
} }]);
</script>"""

# Every name of the program table, as the page may spell it, and the program started.
PROGRAMS = [("open", "open"), ("start", "start"), ("xdg-open", "xdg-open"), ("gio", "gio"),
            ("gnome-open", "gnome-open"), ("kde-open", "kde-open"), ("wslview", "wslview"),
            ("firefox", "firefox"), ("Firefox", "firefox"), ("chrome", "google-chrome"),
            ("google chrome", "google-chrome"), ("chromium", "chromium"), ("safari", "safari")]
OPENED_URLS = ["https://example.invalid/docs?q=1&r=2", 'https://example.invalid/a" b \\"c\\" d\\',
               "https://x.invalid/it's a  test"]

NAMED_PROGRAM_CASES = """<script>
registerCases("shell open with", [{ name: "every program of the table is started", timeout: 60000, run: async (t) => {
  const calls = %CALLS%;
  for (const [name, url] of calls) t.eq(await window.__HOST__.shell.open(url, name), null, name);
  await t.harness("programsStarted", { count: calls.length });
} }]);
</script>"""

# A page that the app origin serves sandboxed gets the scope refusal, and an update
# status event that goes to every window does not reach the listener it tried to add.
SANDBOXED_CASES = """<script>
registerCases("sandboxed", [{ name: "the scope refusal and no events", timeout: 40000, run: async (t) => {
  t.eq(self.origin, "null", "an opaque origin");
  const refusal = %REFUSAL%;
  const seen = [];
  t.eq(await t.rejects(window.__HOST__.app.getVersion()), refusal, "module request");
  t.eq(await t.rejects(window.__HOST__.event.listen("host://update-status", (e) => seen.push(e))), refusal, "listen");
  t.eq(await t.rejects(window.__HOST__.event.emit("host://update")), refusal, "emit");
  await t.harness("answerCheck");
  await t.sleep(2000);
  t.deepEq(seen, [], "no event was delivered");
} }]);
</script>"""

DIALOG_CASES = """<script>
registerCases("dialog", [{ name: "askDialog answers the key pressed", timeout: 40000, run: async (t) => {
  const yes = window.__HOST__.dialog.ask("Proceed?", { title: "Question one", okLabel: "Go", cancelLabel: "Stop" });
  // Other requests are served while the dialog is open.
  t.eq(await window.__HOST__.app.getVersion(), "0.0.1");
  await t.harness("answerDialog", { key: "Return", title: "Question one" });
  t.eq(await yes, true, "Return picks the affirmative button");
  const no = window.__HOST__.dialog.ask("Proceed?", { title: "Question two" });
  await t.harness("answerDialog", { key: "Escape", title: "Question two" });
  t.eq(await no, false, "Esc is a no");
} }, { name: "an 8 MiB question shows cut, and the bridge serves while it is open", timeout: 90000, run: async (t) => {
  const huge = "answer! ".repeat(1 << 20);  // words, so that the message wraps as prose does
  const asked = window.__HOST__.dialog.ask(huge, { title: huge, okLabel: huge, cancelLabel: huge });
  const shown = await t.harness("dialogShape");
  t.eq(await window.__HOST__.app.getVersion(), "0.0.1");
  await t.harness("answerDialog", { key: "Escape" });
  t.eq(await asked, false);
  // The same question asked with the texts as cut: a dialog of the very same size.
  const cut = (bytes) => huge.slice(0, bytes - 3) + "\u2026";
  const title = cut(256);
  const control = window.__HOST__.dialog.ask(cut(2048), { title, okLabel: cut(64), cancelLabel: cut(64) });
  const expected = await t.harness("dialogShape");
  t.eq(expected.title, title, "the control's title");
  t.deepEq(shown.size, expected.size, "the 8 MiB question's dialog size");
  t.eq(shown.title.length, title.length, "the 8 MiB question's title length");
  t.eq(shown.title, title, "the 8 MiB question's title");
  await t.harness("answerDialog", { key: "Return" });
  t.eq(await control, true);
} }, { name: "forty waiting questions leave the bridge serving", timeout: 40000, run: async (t) => {
  for (let i = 0; i < 40; i++) window.__HOST__.dialog.ask("Question " + i, { title: "Many" });
  // One on screen, the others wait their turn.
  t.eq((await t.harness("waitForDialogs", { title: "Many", count: 1 })).open, 1);
  t.eq(await window.__HOST__.app.getVersion(), "0.0.1");
} }]);
</script>"""


class Bridge(ShellTestCase):
    def test_bridge_cases(self):
        self.install_recording_handler()
        self.run_page_cases(["bridge.js"])

    def test_page_api_cases(self):
        self.install_recording_handler()
        self.run_page_cases(["page-api.js"], timeout=180)

    def test_frame_of_another_origin_reaches_nothing(self):
        self.server.page("/frame.html", FRAME)
        self.run_page_cases([], extra_head=FRAME_CASES)

    def test_top_document_of_another_origin_is_refused(self):
        # The console sends the window to a page of the same host on another port.
        self.server.page("/admin/", f"<!doctype html><script>location.href = '{OTHER_ORIGIN}/other/';</script>")
        refusal = SCOPE_REFUSAL.format(url=f"{OTHER_ORIGIN}/other/")
        self.server.page("/other/", harness.console_page([], OTHER_ORIGIN_CASES.replace("%REFUSAL%", repr(refusal))))
        shell = self.start_shell()
        self.main_window = shell.main_window()
        results = self.page_results(shell, timeout=60)
        self.assertTrue(results and all(r["ok"] for r in results), results)

    def test_a_sandboxed_document_of_the_app_origin_is_another_origin(self):
        # The start-up update check is answered (and fails, so its status goes to every
        # window) only once the sandboxed page has asked to listen.
        answer = threading.Event()

        def check(handler):
            answer.wait(30)
            return 404, {"Content-Type": "text/plain"}, b"no release"

        self.server.routes[f"/soft/linux/{platform.machine()}/0.0.1"] = check
        self.server.actions["answerCheck"] = lambda: answer.set() or {}
        refusal = SCOPE_REFUSAL.format(url=f"{APP_ORIGIN}/admin/")
        page = harness.console_page([], SANDBOXED_CASES.replace("%REFUSAL%", repr(refusal))).encode()
        self.server.routes["/admin/"] = lambda handler: (
            200, {"Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": "sandbox allow-scripts"}, page)
        shell = self.start_shell()
        self.main_window = shell.main_window()
        results = self.page_results(shell, timeout=90)
        self.assertTrue(results and all(r["ok"] for r in results), results)

    def test_links_and_shell_open_reach_the_default_handler(self):
        log = self.install_recording_handler()

        def opened_urls(count):
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if os.path.exists(log):
                    with open(log) as f:
                        urls = f.read().splitlines()
                    if len(urls) >= count:
                        return {"urls": urls}
                time.sleep(0.1)
            raise AssertionError(f"the default handler was not started {count} time(s)")

        self.server.actions["openedUrls"] = opened_urls
        self.run_page_cases([], extra_head=LINK_CASES)

    def test_shell_open_with_a_named_program(self):
        # Recording stand-ins for every program of the table, first on PATH.
        bin_dir = os.path.join(self.home, "bin")
        log = os.path.join(self.home, "started.jsonl")
        os.makedirs(bin_dir)
        for program in {program for _, program in PROGRAMS}:
            path = os.path.join(bin_dir, program)
            with open(path, "w") as f:
                f.write(f"#!{sys.executable}\nimport json, os, sys\n"
                        f"with open({log!r}, 'a') as f:\n"
                        "    f.write(json.dumps([os.path.basename(sys.argv[0]), sys.argv[1:]]) + '\\n')\n")
            os.chmod(path, 0o755)

        def started():
            if not os.path.exists(log):
                return []
            with open(log) as f:
                return [json.loads(line) for line in f]

        def programs_started(count):
            deadline = time.monotonic() + 20
            while len(started()) < count and time.monotonic() < deadline:
                time.sleep(0.1)
            return {}

        self.server.actions["programsStarted"] = programs_started
        calls = [(name, OPENED_URLS[i % len(OPENED_URLS)]) for i, (name, _) in enumerate(PROGRAMS)]
        self.run_page_cases([], extra_head=NAMED_PROGRAM_CASES.replace("%CALLS%", json.dumps(calls)),
                            env={"PATH": bin_dir + os.pathsep + os.environ["PATH"]})
        # Each program got exactly the URL, as one argument (in whatever order they wrote).
        expected = [[program, [url]] for (_, program), (_, url) in zip(PROGRAMS, calls)]
        self.assertEqual(sorted(started(), key=json.dumps), sorted(expected, key=json.dumps))

    def test_ask_dialog_answered_by_keys(self):
        def wait_for_dialogs(title, count):
            deadline = time.monotonic() + 30
            while len(self.display.windows(title)) < count and time.monotonic() < deadline:
                time.sleep(0.2)
            return {"open": len(self.display.windows(title))}

        def dialog_shape():
            """The title and size of the one dialog on screen, once it is there."""
            [dialog] = harness.wait_for(lambda: [w for w in self.display.windows(".") if w != self.main_window],
                                        timeout=60, what="a dialog")
            time.sleep(0.3)  # let the dialog finish mapping
            return {"title": self.display.title(dialog), "size": list(self.display.geometry(dialog)[2:])}

        self.server.actions["waitForDialogs"] = wait_for_dialogs
        self.server.actions["dialogShape"] = dialog_shape
        self.run_page_cases([], extra_head=DIALOG_CASES)


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
