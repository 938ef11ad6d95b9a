"""The Windows install routes end to end under Wine: the shell (with the loader
stand-in for its window) checks a loopback update server, the stand-in answers the
install question with Yes, and the verified archive's installer is started through
recording stand-ins for PowerShell, Windows Installer and the Task Scheduler tool,
found under SYSTEMROOT and on the search path. Every route ends the shell with exit
code 0.

Wine gives every process SYSTEMROOT=C:\windows whatever its parent says, so the
stand-ins for PowerShell and Windows Installer take the places of Wine's own in the
prefix's system folder for the length of a test (the tests hold the prefix one at a
time)."""
import os
import shutil
import time
import unittest

import wine

EXECUTABLE = "kestav-admin-wine.exe"
INSTALL_TITLE = "A new version of KESTAV管理端 is available! "
RESTART_TITLE = "Ready to Restart"
TASK = "Update kestav-admin-wine - Skip UAC"


class InstallRoutes(wine.WineTestCase):
    def setUp(self):
        super().setUp()
        if not os.environ.get("KESTAV_E2E_KEYS"):
            self.skipTest("KESTAV_E2E_KEYS does not name the test signing keys")
        self.app = os.path.join(self.folder, "app")
        self.shell = self.place(wine.build_file("KESTAV_WIN_TEST_SHELL"), folder=self.app)
        self.place(wine.build_file("KESTAV_WIN_STANDIN"), "WebView2Loader.dll", folder=self.app)
        self.recorder = wine.build_file("KESTAV_WIN_RECORDER")
        self.system32 = os.path.join(wine.PREFIX, "drive_c", "windows", "system32")
        self.temp = os.path.join(self.folder, "temp")
        os.makedirs(self.temp)
        self.calls_log = os.path.join(self.folder, "calls.log")
        self.standin_log = os.path.join(self.folder, "standin.log")
        self.scenario = os.path.join(self.folder, "scenario.txt")
        with open(self.scenario, "w", encoding="utf-8") as f:
            f.write(f"dialog\t{INSTALL_TITLE}\tyes\n")
        scenario = self.scenario
        self.env = {
            # Wine starts its own Windows Installer unless told to take the file that is there.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;msiexec.exe,powershell.exe=n",
            "KESTAV_RECORDER_LOG": self.calls_log,
            "KESTAV_STANDIN_LOG": self.standin_log, "KESTAV_STANDIN_SCENARIO": scenario,
        }
        # Wine sets these itself for a program started from Linux: a Windows parent hands them down.
        self.launcher = self.place(self.recorder, "launch.exe")
        self.windows_environment = [f"TEMP={wine.windows_path(self.temp)}", f"TMP={wine.windows_path(self.temp)}"]
        self.server = wine.harness.Server(ports=(47821,))
        self.addCleanup(self.server.close)

    def stand_in(self, path, program=None):
        """A stand-in at `path` (`program`, else the recorder); a program already there comes
        back after the test."""
        if os.path.exists(path):
            shutil.move(path, path + ".kestav-saved")
            self.addCleanup(shutil.move, path + ".kestav-saved", path)
        else:
            self.addCleanup(os.remove, path)
        self.place(program or self.recorder, os.path.basename(path), folder=os.path.dirname(path))

    def break_program(self, path):
        """Leaves a file at `path` that cannot be started (Wine would start its own
        PowerShell for a missing file), for the length of the test."""
        shutil.move(path, path + ".kestav-saved")
        self.addCleanup(shutil.move, path + ".kestav-saved", path)
        with open(path, "w") as f:
            f.write("not a program")

    def powershell(self):
        return os.path.join(self.system32, "WindowsPowerShell", "v1.0", "powershell.exe")

    def assert_program(self, call, windows_path):
        self.assertEqual(call["program"].lower(), windows_path.lower())

    def offer(self, files, elevated=False):
        wine.offer_release(self.server, files, elevated=elevated)

    def update(self, args=(), calls=1):
        """Runs the shell through an update; returns the `calls` programs it started, as
        they recorded themselves (the shell does not wait for an installer to start)."""
        code, _, err = self.run_program(self.launcher, ["--launch", *self.windows_environment, "--",
                                                        wine.windows_path(self.shell), *args], env=self.env,
                                        timeout=120)
        records = wine.read_json_lines(self.standin_log)
        events = [r["event"] for r in records]
        self.assertIn("dialog", events, f"no install question was answered: {events}\n{err}")
        # The questions belong to the main window.
        self.assertEqual({r["ownerClass"] for r in records if r["event"] == "dialog"}, {"Window Class"})
        self.assertEqual(code, 0, err)
        deadline = time.monotonic() + 20
        while len(wine.read_json_lines(self.calls_log)) < calls and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)  # and no more than those
        calls = wine.read_json_lines(self.calls_log)
        # A console program run from the shell, which has no console, would otherwise get
        # a console window of its own for a moment (a program PowerShell starts shares its).
        self.assertEqual([c for c in calls if c["consoleWindow"]], [], "a console window was shown")
        return calls

    def extraction_folder(self):
        [folder] = [name for name in os.listdir(self.temp) if name.startswith(".tmp")]
        self.assertRegex(folder, r"^\.tmp[A-Za-z0-9]{6}$")
        return os.path.join(self.temp, folder)

    def test_powershell_waits_for_windows_installer_with_its_thirteen_arguments(self):
        self.stand_in(self.powershell())
        self.stand_in(os.path.join(self.app, "schtasks.exe"))  # must not be asked: no elevated task offered
        self.offer({"app setup.msi": b"package", "readme.txt": b"notes"})
        [call] = self.update()
        package = wine.windows_path(os.path.join(self.extraction_folder(), "app setup.msi"))
        log = wine.windows_path(os.path.join(self.extraction_folder(), "install.log"))
        self.assert_program(call, r"C:\windows\System32\WindowsPowerShell\v1.0\powershell.exe")
        self.assertEqual(call["args"], [
            "-NoProfile", "-windowstyle", "hidden", "Start-Process", "-Wait", "-FilePath",
            "$env:SYSTEMROOT\\System32\\msiexec.exe", "-ArgumentList", "/i,", '"""' + package + '"""',
            ', /passive, /l*v, """' + log + '""", /promptrestart;', "Start-Process",
            '"' + wine.windows_path(self.shell) + '"'])

    def test_paths_reach_windows_installer_and_the_restart_as_they_are(self):
        # A folder name that PowerShell reads otherwise inside double quotes (a variable, an
        # escape, typographic quotes), with a space and a single quote, above the shell and
        # above the temporary folder; the PowerShell stand-in reads the command as PowerShell.
        tricky = os.path.join(self.folder, "o'brien $x `n \u201cq\u201d")
        self.app = os.path.join(tricky, "app")
        self.shell = self.place(wine.build_file("KESTAV_WIN_TEST_SHELL"), folder=self.app)
        self.place(wine.build_file("KESTAV_WIN_STANDIN"), "WebView2Loader.dll", folder=self.app)
        self.temp = os.path.join(tricky, "temp")
        os.makedirs(self.temp)
        self.windows_environment = [f"TEMP={wine.windows_path(self.temp)}", f"TMP={wine.windows_path(self.temp)}"]
        self.stand_in(self.powershell(), wine.build_file("KESTAV_WIN_POWERSHELL"))
        self.stand_in(os.path.join(self.system32, "msiexec.exe"))
        self.offer({"setup.msi": b"package"})
        installer, waited, restart = self.update(calls=3)
        package = wine.windows_path(os.path.join(self.extraction_folder(), "setup.msi"))
        log = wine.windows_path(os.path.join(self.extraction_folder(), "install.log"))
        self.assert_program(installer, r"C:\windows\System32\msiexec.exe")
        self.assertEqual(installer["args"], ["/i", package, "/passive", "/l*v", log, "/promptrestart"])
        self.assertEqual((waited["started"].lower(), waited["waited"], waited["exitCode"]),
                         (installer["program"].lower(), True, 0))
        self.assertEqual((restart["started"], restart["waited"]), (wine.windows_path(self.shell), False))

    def test_the_elevated_task_gets_the_moved_package_and_runs(self):
        self.stand_in(os.path.join(self.app, "schtasks.exe"))  # found in the executable's folder first
        self.stand_in(self.powershell())
        moved = os.path.join(self.temp, "kestav-admin-wine.msi")
        self.env["KESTAV_RECORDER_CHECK_FILE"] = wine.windows_path(moved)
        self.offer({"setup.msi": b"package"}, elevated=True)
        calls = self.update(calls=2)
        schtasks = wine.windows_path(os.path.join(self.app, "schtasks.exe"))
        self.assertEqual([(c["program"].lower(), c["args"]) for c in calls], [
            (schtasks.lower(), ["/QUERY", "/TN", TASK]), (schtasks.lower(), ["/RUN", "/TN", TASK])])
        self.assertTrue(calls[1]["checkedFileExists"], "the package was not in place when the task ran")
        with open(moved, "rb") as f:
            self.assertEqual(f.read(), b"package")
        self.assertFalse(os.path.exists(os.path.join(self.extraction_folder(), "setup.msi")))

    def test_without_powershell_windows_installer_is_started_directly(self):
        self.break_program(self.powershell())
        self.stand_in(os.path.join(self.system32, "msiexec.exe"))
        self.offer({"setup.msi": b"package"})
        [call] = self.update()
        self.assert_program(call, r"C:\windows\System32\msiexec.exe")
        package = wine.windows_path(os.path.join(self.extraction_folder(), "setup.msi"))
        log = wine.windows_path(os.path.join(self.extraction_folder(), "install.log"))
        self.assertEqual(call["args"], ["/i", package, "/passive", "/l*v", log, "/promptrestart"])

    def test_without_an_installer_the_restart_starts_the_shell_again_with_its_arguments(self):
        with open(self.scenario, "a", encoding="utf-8") as f:
            f.write(f"dialog\t{RESTART_TITLE}\tyes\n")
        self.offer({"notes/readme.txt": b"no installer at the top level"})
        args = ["--first", "two words", "", 'quote"d']
        self.assertEqual(self.update(args, calls=0), [])
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            starts = [r for r in wine.read_json_lines(self.standin_log) if r["event"] == "environment"]
            if len(starts) == 2:
                break
            time.sleep(0.2)
        self.assertEqual([r["processArguments"] for r in starts], [args, args])

    def test_an_executable_installer_is_started(self):
        with open(self.recorder, "rb") as f:
            self.offer({"setup.exe": f.read()})
        [call] = self.update()
        self.assert_program(call, wine.windows_path(os.path.join(self.extraction_folder(), "setup.exe")))
        self.assertEqual(call["args"], [])


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
