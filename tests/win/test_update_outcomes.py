"""Every way an update of the installed shell can end, under Wine's real Windows
Installer: one table of routes and what goes wrong on them, each row starting from an
installed release that the operator runs and ending with exactly one shell running,
whose version is known (it asks the update server as that version). The rows share the
machine: a row installs the release it starts from only when another is installed.

Stand-ins where Wine has no working program: PowerShell (Wine's is a stub), the Task
Scheduler tool (Wine's keeps no action and runs nothing; the stand-in keeps the
package's own task definition and runs it), and the engine's loader. A package that
fails midway fails before its files are copied: Wine's Windows Installer copies files as
it meets them and its rollback deletes what it copied without restoring what it
replaced, where Windows restores it."""
import os
import shutil
import subprocess
import time
import unittest

import test_package
import wine
from test_package import file_version

TASK = "Update kestav-admin - Skip UAC"
RESTART_TITLE = "Ready to Restart"
ERROR_INVALID_STATE = "8007139F"  # the profile is still in use by another instance's engine


class UpdateOutcomes(test_package.UpdateMachineTestCase):
    def setUp(self):
        super().setUp()
        self.system32 = os.path.join(wine.PREFIX, "drive_c", "windows", "system32")
        self.replace_powershell(wine.build_file("KESTAV_WIN_POWERSHELL"))
        self.stand_in_for("schtasks.exe", wine.build_file("KESTAV_WIN_SCHTASKS"))
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;powershell.exe,schtasks.exe=n"
        self.tasks = os.path.join(wine.PREFIX, "drive_c", "windows", "Tasks-standin")
        self.addCleanup(shutil.rmtree, self.tasks, True)

    def stand_in_for(self, name, source):
        path = os.path.join(self.system32, name)
        shutil.move(path, path + ".kestav-saved")
        self.addCleanup(shutil.move, path + ".kestav-saved", path)
        shutil.copy(source, path)

    # --- packages -----------------------------------------------------------------------

    def failing_package(self):
        """The next release, made to fail after Windows Installer has validated it (where an
        installed release removed first would be gone already): an error action (type 19)."""
        package = os.path.join(self.folder, "failing.msi")
        shutil.copy(self.new_msi, package)
        for query in ("INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
                      "VALUES ('FailMidway', 19, '', 'The installation failed midway.')",
                      "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('FailMidway', 1450)"):
            subprocess.run(["msibuild", package, "-q", query], check=True, capture_output=True)
        return self.package(package)

    def signed(self, package_bytes):
        """The package and, beside it, its own signature by the publisher's key."""
        path = os.path.join(self.folder, "signed.msi")
        with open(path, "wb") as f:
            f.write(package_bytes)
        with open(wine.sign_file(path), "rb") as f:
            return {"kestav-admin.msi": package_bytes, "kestav-admin.msi.minisig": f.read()}

    # --- the machine ----------------------------------------------------------------------

    def start_from(self, version):
        """The release `version` installed, no shell running, nothing left from a row before."""
        self.end_shells()
        if list(self.products().values()) != [version]:
            self.uninstall()
            self.install(self.old_msi if version == self.old else self.new_msi)
        shutil.rmtree(self.tasks, True)
        for log in (self.calls_log, self.standin_log):
            if os.path.exists(log):
                os.remove(log)
        temp = os.path.join(wine.PREFIX, "drive_c", "users", os.environ.get("USER", "root"), "Temp")
        for name in ("kestav-admin.msi", "kestav-admin.msi.minisig"):
            if os.path.exists(os.path.join(temp, name)):
                os.remove(os.path.join(temp, name))
        self.server.requests.clear()

    def register_task(self):
        definition = os.path.join(os.path.dirname(self.exe), "update-task.xml")
        subprocess.run([wine.WINE, "schtasks", "/Create", "/TN", TASK, "/XML", wine.windows_path(definition)],
                       env=wine.environment(self.display, self.env), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)

    def shells(self):
        return wine.prefix_processes("kestav-admin.exe")

    def end_shells(self):
        for pid in self.shells():
            os.kill(pid, 9)
        wine.harness.wait_for(lambda: not self.shells(), what="the shells' end")

    def answer_messages(self):
        """Answers Windows Installer's error message, as the operator does (Wine: a window
        titled "Error", or "Install Failed" for a launch condition); gives whether there was one."""
        shown = self.display.xdotool("search", "--onlyvisible", "--name", "^(Error|Install Failed)$",
                                     check=False).split()
        for window in shown:
            self.display.xdotool("windowfocus", "--sync", window, check=False)
            self.display.xdotool("key", "Return", check=False)
        return bool(shown)

    def assert_one_shell_of(self, version, running, message):
        """Exactly one shell runs, and it is `version`: it asked as that version after the
        operator's shell (of `running`) had asked. `message`: Windows Installer shows an error
        on the way, which the operator answers."""
        count = 2 if version == running else 1
        answered = False
        deadline = time.monotonic() + 120
        while len(self.checks_by(version)) < count and time.monotonic() < deadline:
            answered = self.answer_messages() or answered
            time.sleep(0.2)
        self.assertEqual(answered, message, "Windows Installer's message")
        self.wait_for_check_by(version, count=count, timeout=1)

        def one_shell():
            self.assertEqual(len(self.shells()), 1, f"shells running: {self.shells()}")
        wine.harness.holds_for(one_shell, settle=2)
        self.assertEqual(file_version(self.exe), version)

    # --- the table ----------------------------------------------------------------------

    def test_every_route_ends_with_one_shell_whose_version_is_known(self):
        old, new = self.old, self.new
        newer = "0.0.3"
        damaged = b"\xd0\xcf\x11\xe0 not a package" * 100
        # (row, installed, offered version, archive files, with the task, the task registered,
        #  more environment, the version that runs at the end); a row whose name says
        #  "message" meets Windows Installer's error message, which the operator answers
        rows = [
            ("PowerShell: installed", old, new, {"kestav-admin.msi": self.package(self.new_msi)}, False, False, {},
             new),
            ("PowerShell: a damaged package", old, new, {"kestav-admin.msi": damaged}, False, False, {}, old),
            ("PowerShell: a downgrade, refused by the package (message)", new, newer,
             {"kestav-admin.msi": self.package(self.old_msi)}, False, False, {}, new),
            ("PowerShell: a package that fails midway and rolls back (message)", old, new,
             {"kestav-admin.msi": self.failing_package()}, False, False, {}, old),
            ("task: installed by the task", old, new, self.signed(self.package(self.new_msi)), True, True, {}, new),
            ("task: a downgrade, refused by the task", new, newer, self.signed(self.package(self.old_msi)), True,
             True, {}, new),
            ("task: the package without its signature, refused by the task", old, new,
             {"kestav-admin.msi": self.package(self.new_msi)}, True, True, {}, old),
            ("task: missing, PowerShell installs", old, new, self.signed(self.package(self.new_msi)), True, False,
             {}, new),
            ("task: refused to run, PowerShell installs the moved package", old, new,
             self.signed(self.package(self.new_msi)), True, True, {"KESTAV_SCHTASKS_RUN_EXIT": "1"}, new),
            ("no installer: the restart answered while the old instance holds the profile", old, new,
             {"notes.txt": b"nothing to install"}, False, False,
             {"KESTAV_STANDIN_HOLD": f"environment:{ERROR_INVALID_STATE}:1500"}, old),
        ]
        with open(self.scenario, "a", encoding="utf-8") as f:
            f.write(f"dialog\t{RESTART_TITLE}\tyes\n")
        base_env = dict(self.env)
        for row, installed, offered, files, elevated, registered, extra, ends in rows:
            with self.subTest(row):
                self.start_from(installed)
                if registered:
                    self.register_task()
                self.env = dict(base_env, **extra)
                wine.offer_release(self.server, files, version=offered, running=installed, elevated=elevated)
                self.run_installed_shell()
                self.assert_one_shell_of(ends, running=installed, message="(message)" in row)
                self.assertEqual(list(self.products().values()), [ends], "not exactly one entry of the product")
        self.env = base_env


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
