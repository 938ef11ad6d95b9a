"""The shell through an operator's day: the console's page process killed, its server
down at start, the reload keys. The console must come back by itself, and a document
that is gone must hold nothing."""
import os
import queue
import signal
import threading
import time
import unittest

import harness
from harness import ShellTestCase

# Load `n` of the console: reports "up" with the application's version (so the bridge
# answers), after listening for the close request when the server asks it to.
CONSOLE = """<!doctype html><meta charset="utf-8"><title>console {load}</title><p>load {load}</p><script>
const tell = (action, args = {{}}) => fetch("/harness", {{ method: "POST", body: JSON.stringify({{ action, args }}) }});
addEventListener("load", () => setTimeout(async () => {{
  if ({hold_close}) await window.__HOST__.window.getCurrent().onCloseRequested((event) => event.preventDefault());
  tell("up", {{ load: {load}, version: await window.__HOST__.app.getVersion() }});
}}, 200));
</script>"""


class ConsoleTestCase(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.ups = queue.Queue()
        self.loads = 0
        self.held = {}  # load number -> event that lets its response go
        self.hold_close = set()  # load numbers whose document holds the close box
        self.serve_console(self.server)

    def serve_console(self, server):
        server.actions["up"] = lambda **args: self.ups.put(args) or {}
        server.routes["/admin/"] = self.console

    def console(self, handler):
        self.loads += 1
        load = self.loads
        if load in self.held:
            self.held[load].wait(60)
        page = CONSOLE.format(load=load, hold_close="true" if load in self.hold_close else "false")
        return 200, {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"}, page.encode()

    def hold_load(self, load):
        release = threading.Event()
        self.held[load] = release
        self.addCleanup(release.set)

    def wait_up(self, load, timeout=30):
        try:
            up = self.ups.get(timeout=timeout)
        except queue.Empty:
            self.save_screenshot(f"load-{load}")
            self.fail(f"load {load} of the console did not come up: {self.shells[-1].error_output()}")
        self.assertEqual(up, {"load": load, "version": "0.0.1"})

    def kill_page_processes(self, shell):
        killed = harness.engine_processes(shell.process.pid)
        self.assertTrue(killed, "the shell has no page process")
        for pid in killed:
            os.kill(pid, signal.SIGKILL)


class PageProcessEnds(ConsoleTestCase):
    window_manager = True

    def test_the_console_comes_back_until_its_reload_dies_too(self):
        shell = self.start_shell()
        shell.main_window()
        self.wait_up(1)
        # Killed at rest, and again once the reloaded console is up: it comes back each time.
        self.kill_page_processes(shell)
        self.wait_up(2)
        self.kill_page_processes(shell)
        self.wait_up(3)
        # Killed while the reload is still loading: the engine cannot keep a console here.
        self.hold_load(4)
        self.kill_page_processes(shell)
        harness.wait_for(lambda: self.loads == 4, what="the reload's request")
        self.kill_page_processes(shell)
        self.assertEqual(shell.wait(20), 101, shell.error_output())
        lines = shell.error_output().strip().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^thread 'main' failed at src/.*page process")

    def test_a_gone_console_does_not_hold_the_close_box(self):
        # The console holds the close box; its reload does not come until the window is closed.
        self.hold_close.add(1)
        self.hold_load(2)
        shell = self.start_shell()
        window = shell.main_window()
        self.wait_up(1)
        self.display.managed(window)
        self.kill_page_processes(shell)
        harness.wait_for(lambda: self.loads == 2, what="the reload's request")
        self.display.request_close(window)
        self.assertEqual(shell.wait(20), 0, shell.error_output())


class ServerDown(ConsoleTestCase):
    def test_the_console_appears_when_its_server_comes_back(self):
        self.server.close()
        shell = self.start_shell()
        window = shell.main_window()
        # Long enough for the engine's error page and a few tries that fail.
        time.sleep(4)
        self.assertIsNone(shell.process.poll(), shell.error_output())
        self.server = harness.Server()
        self.serve_console(self.server)
        self.wait_up(1, timeout=40)
        # The reload keys, as on Windows.
        self.display.xdotool("windowfocus", "--sync", str(window), check=False)
        self.display.xdotool("key", "--clearmodifiers", "F5")
        self.wait_up(2)
        self.display.xdotool("key", "--clearmodifiers", "ctrl+r")
        self.wait_up(3)


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
