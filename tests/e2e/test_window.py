"""The main window and its web view in the real shell: geometry, title, closing,
navigation guards and start-up failures."""
import os
import queue
import signal
import threading
import time
import unittest

import harness
from harness import TITLE, ShellTestCase


class WindowWithoutWindowManager(ShellTestCase):
    def test_centred_client_area_with_fixed_title(self):
        # The page changes its document title; the native title must not follow.
        titled = threading.Event()
        self.server.actions["titled"] = lambda: titled.set() or {}
        self.server.page("/admin/", "<!doctype html><title>first</title><script>"
                                    "setTimeout(() => { document.title = 'second'; fetch('/harness', "
                                    "{ method: 'POST', body: JSON.stringify({ action: 'titled' }) }); }, 50);</script>")
        shell = self.start_shell()
        window = shell.main_window()
        self.assertTrue(titled.wait(30), "the page did not change its title")
        # 1920 x 1080 screen, no frame: the client area is centred exactly.
        self.assertEqual(self.display.geometry(window), (240, 90, 1440, 900))
        # The engine tells the shell of the new title on its own path: give it time to arrive.
        harness.holds_for(lambda: self.assertEqual(self.display.title(window), TITLE), settle=1)

    def test_script_close_after_navigation_exits_zero(self):
        # The engine ignores window.close() once the history has two entries; the shell must not.
        self.server.page("/admin/", "<!doctype html><script>location.href = '/admin/second';</script>")
        self.server.page("/admin/second", "<!doctype html><script>setTimeout(() => window.close(), 300);</script>")
        shell = self.start_shell()
        shell.main_window()
        self.assertEqual(shell.wait(20), 0, shell.error_output())

    def test_page_on_unreachable_server_keeps_window_open(self):
        # Nothing listens on the app port: the engine shows its error page in the window.
        self.server.close()
        shell = self.start_shell()
        window = shell.main_window()

        def still_open():
            self.assertIsNone(shell.process.poll(), shell.error_output())
            self.assertEqual(self.display.title(window), TITLE)

        # Nothing marks the failed load from outside: the shell must outlast it, and a refused
        # connection on loopback fails it within this time.
        harness.holds_for(still_open, settle=3)

    def test_mailto_navigation_leaves_console_in_place(self):
        self.server.page("/admin/", harness.console_page([], """<script>
          registerCases("window", [{ name: "mailto navigation is ignored", run: async (t) => {
            window.marker = 42;
            location.href = "mailto:someone@example.invalid";
            await t.sleep(1000);
            t.eq(window.marker, 42, "same document");
            t.eq(location.pathname, "/admin/", "same URL");
          } }]);
        </script>"""))
        shell = self.start_shell()
        self.main_window = shell.main_window()
        results = self.page_results(shell, timeout=60)
        self.assertTrue(all(r["ok"] for r in results), results)

    def test_missing_web_engine_exits_101_quickly(self):
        # A private mount namespace hides the engine's helper programs.
        helpers = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1"
        if os.geteuid() != 0 or not os.path.isdir(helpers):
            self.skipTest("needs root and the engine's helper folder")
        self.server.page("/admin/", "<!doctype html><p>never shown</p>")
        start = time.monotonic()
        shell = self.start_shell(wrapper=["unshare", "--mount", "--", "sh", "-c",
                                          f'mount -t tmpfs none {helpers} && exec "$0" "$@"'])
        code = shell.wait(20)
        elapsed = time.monotonic() - start
        self.assertEqual(code, 101, shell.error_output())
        lines = shell.error_output().strip().splitlines()
        self.assertTrue(any(line.startswith("thread 'main' failed at src/") for line in lines), lines)
        self.assertLess(elapsed, 10)
        self.assertEqual(self.display.windows(), [])


class WindowUnderWindowManager(ShellTestCase):
    window_manager = True

    def test_centred_and_title_bar_close_exits_zero(self):
        self.server.page("/admin/", "<!doctype html><p>console</p>")
        shell = self.start_shell()
        window = shell.main_window()
        self.display.managed(window)
        x, y, width, height = self.display.geometry(window)
        self.assertEqual((width, height), (1440, 900))
        # The outer window's corner is where the centring put it, so the client area
        # sits right of and below the exact centre by the frame.
        self.assertGreaterEqual(x, 240)
        self.assertGreaterEqual(y, 90)
        self.assertLess(x - 240 + y - 90, 80)
        self.display.request_close(window)
        self.assertEqual(shell.wait(20), 0, shell.error_output())


# Listens for the window's close request and asks the harness what to do with each one.
HOLD_CLOSE = """<!doctype html><meta charset="utf-8"><script>
const tell = (action, args = {}) => fetch("/harness", { method: "POST", body: JSON.stringify({ action, args }) })
  .then((response) => response.json());
addEventListener("unhandledrejection", (e) => tell("pageError", { error: String(e.reason) }));
(async () => {
  const stop = await window.__HOST__.window.getCurrent().onCloseRequested(async (event) => {
    const { next } = await tell("closeRequested", { event: event.event, windowLabel: event.windowLabel });
    if (next === "hold") event.preventDefault();
    if (next === "script close") { event.preventDefault(); window.close(); }
    if (next === "let go") { event.preventDefault(); await stop(); await tell("letGo"); }
    // Otherwise the handler returns without preventing, and the page API sends the bridge's close.
  });
  await tell("listening");
})();
</script>"""

WINDOW_CLOSE_REFUSAL = "'window > close' not in the allowlist (https://kestav.invalid/docs/allowlist)"


class CloseBoxWhilePageListens(ShellTestCase):
    window_manager = True

    def setUp(self):
        super().setUp()
        self.reports = queue.Queue()
        self.answers = queue.Queue()
        for action in ("listening", "letGo", "pageError"):
            self.server.actions[action] = lambda action=action, **args: self.reports.put((action, args)) or {}
        self.server.actions["closeRequested"] = self.close_requested
        self.server.page("/admin/", HOLD_CLOSE)

    def close_requested(self, **event):
        self.reports.put(("closeRequested", event))
        return {"next": self.answers.get(timeout=30)}

    def report(self, action):
        try:
            got, args = self.reports.get(timeout=30)
        except queue.Empty:
            self.fail(f"no {action} report arrived")
        self.assertEqual(got, action, args)
        return args

    def start_listening_shell(self):
        shell = self.start_shell()
        window = shell.main_window()
        self.report("listening")
        self.display.managed(window)
        return shell, window

    def press_close_box(self, window, answer):
        """Presses the close box; the page's handler is told to `answer`. Returns the event it got."""
        self.answers.put(answer)
        self.display.request_close(window)
        return self.report("closeRequested")

    def assert_stays_open(self, shell, window):
        def open_():
            self.assertIsNone(shell.process.poll(), shell.error_output())
            self.assertIn(window, self.display.windows())

        # A close that is carried out follows the event at once: by now it would have.
        harness.holds_for(open_, settle=1)

    def test_held_close_keeps_the_window_until_the_page_lets_go(self):
        shell, window = self.start_listening_shell()
        event = self.press_close_box(window, "hold")
        self.assertEqual(event, {"event": "host://close-requested", "windowLabel": "main"})
        self.assert_stays_open(shell, window)
        # Again: the hold is not spent by one request.
        self.press_close_box(window, "hold")
        self.assert_stays_open(shell, window)
        # Not preventing makes the page API send the bridge's close, which this product refuses.
        self.press_close_box(window, "bridge close")
        self.assertEqual(self.report("pageError"), {"error": WINDOW_CLOSE_REFUSAL})
        self.assert_stays_open(shell, window)
        # Once the page stops listening, the close box closes the window and the shell ends.
        self.press_close_box(window, "let go")
        self.report("letGo")
        self.assert_stays_open(shell, window)
        self.display.request_close(window)
        self.assertEqual(shell.wait(20), 0, shell.error_output())

    def test_page_that_holds_the_close_can_close_its_window_itself(self):
        shell, window = self.start_listening_shell()
        self.press_close_box(window, "script close")
        self.assertEqual(shell.wait(20), 0, shell.error_output())


# Holds every close request; tells the harness what the run before left in local storage and
# in a cookie, then stores the value the harness gives it in both.
REMEMBERING_PAGE = """<!doctype html><meta charset="utf-8"><script>
const tell = (action, args = {}) => fetch("/harness", { method: "POST", body: JSON.stringify({ action, args }) })
  .then((response) => response.json());
(async () => {
  await window.__HOST__.window.getCurrent().onCloseRequested((event) => event.preventDefault());
  const cookie = document.cookie.match(/(?:^|; )remembered=([^;]*)/);
  const { value } = await tell("found", { stored: localStorage.getItem("remembered"), cookie: cookie && cookie[1] });
  localStorage.setItem("remembered", value);
  document.cookie = `remembered=${value}; max-age=3600; path=/`;
  await tell("stored");
})();
</script>"""


def still_running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    # A process that has ended but is not yet reaped has let go of everything.
    return state not in "ZX"


def end_process(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class EndOnSignal(ShellTestCase):
    def test_termination_signals_end_as_the_last_window_closing(self):
        # Each run stores a value just before its signal; the next run finds it.
        self.server.page("/admin/", REMEMBERING_PAGE)
        found = queue.Queue()
        runs = [(signal.SIGTERM, "after-term"), (signal.SIGINT, "after-int"), (signal.SIGHUP, "after-hup")]
        previous = None
        for sig, value in runs:
            shell = self.start_shell()
            helpers = []

            def stored(shell=shell, sig=sig, helpers=helpers):
                helpers.extend(harness.engine_processes(shell.process.pid, kind="WebKit"))
                shell.process.send_signal(sig)
                return {}

            self.server.actions["found"] = lambda value=value, **seen: found.put(seen) or {"value": value}
            self.server.actions["stored"] = stored
            self.assertEqual(found.get(timeout=60), {"stored": previous, "cookie": previous}, sig.name)
            # The page's hold on close requests does not keep the shell.
            self.assertEqual(shell.wait(20), 0, f"{sig.name}: {shell.error_output()}")
            self.assertTrue(helpers, "the engine's processes were not found")
            self.assertEqual([h for h in helpers if still_running(h)], [], f"{sig.name}: engine processes outlived it")
            previous = value
        self.start_shell()
        self.assertEqual(found.get(timeout=60), {"stored": previous, "cookie": previous})

    def test_an_engine_that_does_not_end_holds_the_end_only_so_long(self):
        # The engine's network process is stopped, so it cannot end: the shell gives it a
        # few seconds, unless it is told a second time.
        self.server.page("/admin/", REMEMBERING_PAGE)
        for twice in (False, True):
            stored = threading.Event()
            self.server.actions["found"] = lambda **seen: {"value": "kept"}
            self.server.actions["stored"] = lambda: stored.set() or {}
            shell = self.start_shell()
            self.assertTrue(stored.wait(60), "the page did not store its value")
            network = harness.engine_processes(shell.process.pid, kind="WebKitNetworkPr")
            self.assertEqual(len(network), 1)
            os.kill(network[0], signal.SIGSTOP)
            self.addCleanup(end_process, network[0])
            shell.process.send_signal(signal.SIGTERM)
            if twice:
                harness.wait_for(lambda: not self.display.windows(), what="the window's end")
                shell.process.send_signal(signal.SIGTERM)
            self.assertEqual(shell.wait(30), 0, shell.error_output())
            waited_out = "did not end within 5 s" in shell.error_output()
            self.assertEqual(waited_out, not twice, shell.error_output())


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
