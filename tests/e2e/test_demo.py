"""The demo as scripts/run runs it without a display: its server, a release published by
tools/demo/make-release with kestav-release, and the tour through the real shell
(console features, the page's question, events both ways, check, install question,
download, verification, installation, restart question, restarted shell)."""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import APP_PORT, TITLE

ROOT = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
DEMO = os.path.join(ROOT, "tools", "demo")


class DemoTour(unittest.TestCase):
    def setUp(self):
        self.tool = os.environ.get("KESTAV_RELEASE_TOOL", "")
        keys = os.environ.get("KESTAV_E2E_KEYS", "")
        if not os.path.exists(self.tool) or not keys:
            self.skipTest("KESTAV_RELEASE_TOOL and KESTAV_E2E_KEYS name the release tool and the test keys")
        self.key, self.pub = os.path.join(keys, "update.key"), os.path.join(keys, "update.pub")
        self.home = tempfile.mkdtemp(prefix="kestav-demo-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"), TMPDIR=os.path.join(self.home, "tmp"),
                        GTK_A11Y="none")
        self.env.pop("DISPLAY", None)
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
            os.makedirs(self.env[key], mode=0o700)
        # Installed under the product's name, as the Linux route replaces it by name.
        self.executable = os.path.join(self.home, "app", "kestav-admin")
        os.makedirs(os.path.dirname(self.executable))
        shutil.copy(harness.shell_binary(), self.executable)
        os.chmod(self.executable, 0o750)

    def run_step(self, *args, timeout):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=timeout)
        self.assertEqual(result.returncode, 0, f"{args[0]}:\n{result.stdout}\n{result.stderr}")
        return result

    def test_the_tour_installs_the_release_made_with_the_release_tool(self):
        releases = os.path.join(self.home, "releases")
        self.run_step(os.path.join(DEMO, "make-release"), "--tool", self.tool, "--program", harness.shell_binary(),
                      "--key", self.key, "--pubkey", self.pub, "--base-url", f"http://127.0.0.1:{APP_PORT}/releases/",
                      "--version", "0.0.2", "--out", releases, timeout=120)
        with open(os.path.join(releases, "latest.json")) as f:
            self.assertEqual(json.load(f)["version"], "0.0.2")
        before = os.stat(self.executable)

        tour_folder = os.path.join(self.home, "tour")
        self.run_step(sys.executable, os.path.join(DEMO, "run.py"), "--shell", self.executable, "--port", str(APP_PORT),
                      "--releases", releases, "--tour", tour_folder, timeout=480)
        with open(os.path.join(tour_folder, "tour.json")) as f:
            tour = json.load(f)
        self.assertTrue(tour["ok"])
        self.assertTrue(tour["delivered"])

        # The installed program was replaced in one rename (a new file), keeping its mode.
        after = os.stat(self.executable)
        self.assertNotEqual(after.st_ino, before.st_ino)
        self.assertEqual(stat.S_IMODE(after.st_mode), 0o750)
        with open(self.executable, "rb") as new, open(harness.shell_binary(), "rb") as released:
            self.assertTrue(new.read() == released.read())

        reports = tour["reports"]
        ready = [r for r in reports if r["kind"] == "ready"]
        self.assertEqual(len(ready), 2, "the console of the first and of the restarted shell")
        first = ready[0]
        self.assertEqual(first["app"]["ok"], {"name": TITLE, "version": "0.0.1", "hostVersion": "1.3.0"})
        window = first["window"]["ok"]
        self.assertEqual(window["innerSize"], {"type": "Physical", "width": 1440, "height": 900})
        self.assertEqual(window["title"], TITLE)
        self.assertGreaterEqual(first["monitors"]["ok"]["count"], 1)
        self.assertEqual(first["notification"]["ok"], {"granted": False, "requested": "denied", "permission": "denied"})
        refusals = first["refusals"]["ok"]
        self.assertIn("'window > setTitle' not in the allowlist", refusals['window.setTitle("x")'])
        self.assertIn("The `Fs` module is not enabled", refusals['fs.readTextFile("a")'])
        self.assertEqual(first["offer"]["ok"], {"offered": "0.0.2", "delivered": False})
        self.assertEqual(ready[1]["offer"]["ok"], {"offered": "0.0.2", "delivered": True})

        greetings = [r for r in reports if r["kind"] == "greet"]
        self.assertTrue(greetings and greetings[0]["ok"].startswith("Hello, operator! "), greetings)
        self.assertEqual([r["payload"]["sentAt"] != "" for r in reports if r["kind"] == "ping"], [True])
        self.assertEqual([r for r in reports if r["kind"] == "ask"], [{"kind": "ask", "ok": True}])
        # Nothing failed on the way; the restarted shell's start-up check finds it up to date.
        statuses = [r["payload"] for r in reports if r["kind"] == "update-status"]
        self.assertEqual(statuses, [{"status": "ERROR", "error": "No updates available"}])

        if shutil.which("import"):
            for name in ("1-update-question", "2-console", "3-page-question", "4-restart-question", "5-restarted"):
                self.assertGreater(os.path.getsize(os.path.join(tour_folder, name + ".png")), 10_000, name)


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
