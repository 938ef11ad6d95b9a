"""The shipped shell under Wine, where no WebView2 runtime exists: start-up fails
the way a machine without the runtime makes it fail."""
import time
import unittest

import wine


class WithoutWebEngine(wine.WineTestCase):
    def assert_fatal_start(self, code, err, elapsed, reason):
        self.assertEqual(code, 101, err)
        lines = err.strip().splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("thread 'main' failed at src/"), lines[0])
        self.assertIn("error while running the shell application: ", lines[0])
        self.assertIn(reason, lines[0])
        self.assertLess(elapsed, 30)
        # No dialog: nothing of the shell (or of Wine on its behalf) is left on screen.
        self.assertEqual(self.visible_windows(), [])

    def test_no_runtime_exits_101_with_one_line(self):
        shell = self.place(wine.build_file("KESTAV_WIN_SHELL"))
        self.place(wine.build_file("KESTAV_WIN_LOADER"))  # the real loader finds no runtime
        start = time.monotonic()
        code, _, err = self.run_program(shell)
        self.assert_fatal_start(code, err, time.monotonic() - start, "no WebView2 runtime is installed")

    def test_missing_loader_exits_101_with_one_line(self):
        shell = self.place(wine.build_file("KESTAV_WIN_SHELL"))
        start = time.monotonic()
        code, _, err = self.run_program(shell)
        self.assert_fatal_start(code, err, time.monotonic() - start, "WebView2Loader.dll")

    def test_an_engine_failure_after_creation_exits_101_with_one_line(self):
        # The environment comes up, the controller's creation then fails in its callback.
        shell = self.place(wine.build_file("KESTAV_WIN_SHELL"))
        self.place(wine.build_file("KESTAV_WIN_STANDIN"), "WebView2Loader.dll")
        start = time.monotonic()
        code, _, err = self.run_program(shell, env={"KESTAV_STANDIN_FAIL": "controller",
                                                    "KESTAV_STANDIN_LOG": self.folder + "/standin.log"})
        self.assertIn("controller-failed", [r["event"] for r in wine.read_json_lines(self.folder + "/standin.log")])
        self.assert_fatal_start(code, err, time.monotonic() - start, "the web engine failed: creating the web view failed")


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
