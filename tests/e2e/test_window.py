"""The main window and its web view in the real shell: geometry, title, closing,
navigation guards and start-up failures."""
import os
import subprocess
import time
import unittest

import harness
from harness import TITLE, ShellTestCase


class WindowWithoutWindowManager(ShellTestCase):
    def test_centred_client_area_with_fixed_title(self):
        # The page changes its document title; the native title must not follow.
        self.server.page("/admin/", "<!doctype html><title>first</title><script>"
                                    "setTimeout(() => { document.title = 'second'; }, 50);</script>")
        shell = self.start_shell()
        window = shell.main_window()
        time.sleep(1.5)
        # 1920 x 1080 screen, no frame: the client area is centred exactly.
        self.assertEqual(self.display.geometry(window), (240, 90, 1440, 900))
        self.assertEqual(self.display.title(window), TITLE)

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
        time.sleep(3)
        self.assertIsNone(shell.process.poll(), shell.error_output())
        self.assertEqual(self.display.title(window), TITLE)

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
        results = self.server.results.get(timeout=60)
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
        time.sleep(1.5)
        x, y, width, height = self.display.geometry(window)
        self.assertEqual((width, height), (1440, 900))
        # The outer window's corner is where the centring put it, so the client area
        # sits right of and below the exact centre by the frame.
        self.assertGreaterEqual(x, 240)
        self.assertGreaterEqual(y, 90)
        self.assertLess(x - 240 + y - 90, 80)
        self.display.run("wmctrl", "-c", TITLE)
        self.assertEqual(shell.wait(20), 0, shell.error_output())


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
