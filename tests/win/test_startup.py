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


class HeldDataFolder(wine.WineTestCase):
    """A new instance started while the ending one's browser processes still hold the
    user data folder (a restart, an installer's relaunch): the engine refuses creation
    until they are gone."""

    def run_held(self, hold, scenario):
        shell = self.place(wine.build_file("KESTAV_WIN_TEST_SHELL"))
        self.place(wine.build_file("KESTAV_WIN_STANDIN"), "WebView2Loader.dll")
        name = hold.replace(":", "-")
        log, script = f"{self.folder}/standin-{name}.log", f"{self.folder}/scenario-{name}.txt"
        with open(script, "w") as f:
            f.writelines("\t".join(action) + "\n" for action in scenario)
        start = time.monotonic()
        code, _, err = self.run_program(shell, env={"KESTAV_STANDIN_HOLD": hold, "KESTAV_STANDIN_LOG": log,
                                                    "KESTAV_STANDIN_SCENARIO": script})
        return code, err, time.monotonic() - start, wine.read_json_lines(log)

    def test_creation_is_retried_while_the_folder_is_held(self):
        for step, result in (("environment", "8007139F"), ("controller", "800700AA")):
            with self.subTest(step=step):
                code, err, _, records = self.run_held(f"{step}:{result}:1500", [("wait", "300"), ("close",)])
                events = [r["event"] for r in records]
                self.assertEqual(code, 0, f"{err}\n{events}")
                held = [r for r in records if r["event"] == "held"]
                self.assertGreaterEqual(len(held), 2, events)
                self.assertEqual({(r["step"], r["result"]) for r in held}, {(step, int(result, 16))})
                # Every attempt starts from a new environment; the last one comes up.
                self.assertEqual(events.count("environment"), len(held) + 1, events)
                self.assertIn("navigate", events)

    def test_a_folder_held_for_good_ends_in_101_after_a_few_seconds(self):
        code, err, elapsed, records = self.run_held("environment:8007139F:-1", [])
        self.assertEqual(code, 101, err)
        lines = err.strip().splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertIn("creating the web engine's environment failed (0x8007139F)", lines[0])
        self.assertGreaterEqual(elapsed, 4)
        self.assertLess(elapsed, 30)
        attempts = [r for r in records if r["event"] == "environment"]
        self.assertGreater(len(attempts), 3)
        self.assertLess(len(attempts), 15)  # backing off, not spinning
        self.assertEqual(self.visible_windows(), [])

    def test_other_failures_are_not_retried(self):
        # E_FAIL ("the runtime cannot start") is not a held folder: the first answer stands.
        code, err, elapsed, records = self.run_held("environment:80004005:-1", [])
        self.assertEqual(code, 101, err)
        self.assertEqual([r["event"] for r in records].count("environment"), 1)
        self.assertLess(elapsed, 4)


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
