"""The elevated update task as an administrator registers it from the package's own
definition, and the program it runs, under Wine with its real Windows Installer. The
operator's temporary folder is what any program of the operator may write: a package
planted there, unsigned or signed for another file, an older one, and one swapped after
the program has taken it are refused or never reach Windows Installer; a signed newer
one, in a per-session temporary folder, is installed and the shell runs again.

Wine is not Windows here: every process runs as the same user (the task's LocalSystem
account, the administrators-only folders and the impersonation of the session's user
are calls that succeed and change nothing), Wine's Task Scheduler tool registers a
definition but keeps no action and runs nothing (a stand-in runs the definition the
package installs), and Wine lists no sessions (the program finds the console's)."""
import getpass
import os
import xml.etree.ElementTree as ElementTree
import shutil
import subprocess
import time
import unittest

import test_package
import wine
from test_package import file_version

TASK = "Update kestav-admin - Skip UAC"
PRODUCT_FOLDER = r"C:\Program Files\KESTAV Admin"


class ElevatedTask(test_package.MachineTestCase):
    def setUp(self):
        super().setUp()
        if not os.environ.get("KESTAV_E2E_KEYS"):
            self.skipTest("KESTAV_E2E_KEYS does not name the test signing keys")
        self.new_msi = wine.build_file("KESTAV_WIN_TEST_NEXT_MSI")
        self.new = os.environ["KESTAV_NEXT_VERSION"]
        self.register_runtime()
        self.product = os.path.dirname(self.exe)
        self.operator_temp = os.path.join(wine.PREFIX, "drive_c", "users", getpass.getuser(), "Temp")
        os.makedirs(self.operator_temp, exist_ok=True)
        self.calls_log = os.path.join(self.folder, "calls.log")
        self.env = {"KESTAV_RECORDER_LOG": self.calls_log}
        self.server = wine.harness.Server(ports=(47821,))
        self.addCleanup(self.server.close)
        self.system32 = os.path.join(wine.PREFIX, "drive_c", "windows", "system32")

    def replace_program(self, name, source):
        """`source` in the place of system32's `name` until the returned function (or the
        end of the test) puts Wine's back."""
        path = os.path.join(self.system32, name)
        shutil.move(path, path + ".kestav-saved")
        shutil.copy(source, path)

        def restore():
            if os.path.exists(path + ".kestav-saved"):
                shutil.move(path + ".kestav-saved", path)
        self.addCleanup(restore)
        return restore

    def schtasks(self, *args):
        # No pipes: the programs a task starts would hold them open.
        return subprocess.run([wine.WINE, "schtasks", *args], env=wine.environment(self.display, self.env),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120).returncode

    def wine_task(self):
        """Where Wine's Task Scheduler keeps the registered definition."""
        return os.path.join(self.system32, "tasks", TASK)

    def task_log(self):
        path = os.path.join(self.product, "updates", "update-task.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.split(" ", 1)[1].rstrip() for line in f if " " in line]

    def leave(self, package, folder=None, signature="good"):
        """Puts `package` where the operator's shell moves it; `signature`: "good" (made with
        the publisher's key), "other" (the publisher's signature of another file) or None."""
        folder = folder or self.operator_temp
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "kestav-admin.msi")
        shutil.copy(package, target)
        if signature == "good":
            wine.sign_file(target)
        elif signature == "other":
            shutil.copy(package, target + ".other")
            with open(target + ".other", "ab") as f:
                f.write(b"another file")
            shutil.move(wine.sign_file(target + ".other"), target + ".minisig")
            os.remove(target + ".other")
        return target

    def run_task(self):
        """Runs the registered task as the operator could; waits until its program has ended
        and the shell it started again has asked for updates. Gives the new lines of its log
        and the version that asked."""
        before = len(self.task_log())
        self.server.requests.clear()
        self.assertEqual(self.schtasks("/RUN", "/TN", TASK), 0)
        wine.harness.wait_for(lambda: any(line.startswith("started ") or line.startswith("no ")
                                          for line in self.task_log()[before:]), timeout=120,
                              what="the end of the task's program")
        lines = self.task_log()[before:]
        if not any(line.startswith("started ") for line in lines):
            return lines, None
        checks = wine.harness.wait_for(lambda: [r[1] for r in self.server.requests if r[1].startswith("/soft/")],
                                       timeout=60, what="the shell started again")
        return lines, checks[0].rsplit("/", 1)[-1]

    def assert_definition(self, path):
        """The definition the package installs: UTF-16, run on demand only as LocalSystem with
        the highest rights, no date in it (a date's form depends on the locale that reads it)."""
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xff\xfe"), "not UTF-16 with its byte-order mark")
        namespace = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
        task = ElementTree.fromstring(data.decode("utf-16"))
        principal = task.find("t:Principals/t:Principal", namespace)
        self.assertEqual((principal.findtext("t:UserId", None, namespace), principal.findtext("t:RunLevel", None,
                                                                                             namespace)),
                         ("S-1-5-18", "HighestAvailable"))
        self.assertIsNone(task.find("t:Triggers", namespace))
        self.assertEqual([e.tag for e in task.iter() if e.tag.endswith(("Date", "Boundary"))], [])
        self.assertEqual(task.findtext("t:Actions/t:Exec/t:Command", None, namespace),
                         '"%ProgramFiles%\\KESTAV Admin\\kestav-admin-update.exe"')

    def end_shells(self):
        for pid in wine.prefix_processes("kestav-admin.exe"):
            os.kill(pid, 9)
        wine.harness.wait_for(lambda: not wine.prefix_processes("kestav-admin.exe"), what="the shells' end")

    def test_the_task_installs_only_what_the_publisher_signed_and_is_newer(self):
        self.install(self.old_msi)
        definition = os.path.join(self.product, "update-task.xml")
        self.assert_definition(definition)
        # Wine's own tool reads the shipped definition; the stand-in keeps it and runs it.
        self.assertEqual(self.schtasks("/Create", "/TN", TASK, "/XML", wine.windows_path(definition), "/F"), 0)
        self.addCleanup(lambda: os.path.exists(self.wine_task()) and os.remove(self.wine_task()))
        self.replace_program("schtasks.exe", wine.build_file("KESTAV_WIN_SCHTASKS"))
        # Wine starts its own programs unless told to take the file that is there.
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;schtasks.exe=n"
        self.assertEqual(self.schtasks("/Create", "/TN", TASK, "/XML", wine.windows_path(definition), "/F"), 0)
        self.addCleanup(shutil.rmtree, os.path.join(wine.PREFIX, "drive_c", "windows", "Tasks-standin"), True)

        # (what, package, signature, what the log says)
        refused = [("unsigned", self.new_msi, None, "it has no signature beside it"),
                   ("another file's signature", self.new_msi, "other",
                    "it is not signed by the publisher: Verify signature error: InvalidSignature"),
                   ("the installed release", self.old_msi, "good", f"it is version {self.old}, not newer than the "
                                                                   f"installed {self.old}")]
        for what, package, signature, why in refused:
            with self.subTest(what):
                planted = self.leave(package, signature=signature)
                lines, version = self.run_task()
                self.assertIn(f"refused 1-kestav-admin.msi: {why}", lines)
                self.assertFalse(os.path.exists(planted), "the package was not taken")
                # Nothing installed; the shell that ended for the task runs again, once.
                self.assertEqual(version, self.old)
                self.assertEqual(len(wine.prefix_processes("kestav-admin.exe")), 1)
                self.assertEqual((file_version(self.exe), list(self.products().values())), (self.old, [self.old]))
                self.end_shells()

        with self.subTest("swapped after the check"):
            # Windows Installer gets the checked copy: what changes at the operator's path
            # once the program has taken the package reaches nobody.
            planted = self.leave(self.new_msi)
            swapped = os.path.join(self.folder, "swapped.msi")
            with open(swapped, "wb") as f:
                f.write(b"\xd0\xcf\x11\xe0 planted")
            restore = self.replace_program("msiexec.exe", wine.build_file("KESTAV_WIN_RECORDER"))
            self.env.update({"WINEDLLOVERRIDES": "mscoree,mshtml=;schtasks.exe,msiexec.exe=n",
                             "KESTAV_RECORDER_COPY": wine.windows_path(swapped) + "|" + wine.windows_path(planted)})
            lines, version = self.run_task()
            [installer] = [c for c in wine.read_json_lines(self.calls_log) if c["program"].lower().endswith("msiexec.exe")]
            given = installer["args"][1]
            self.assertTrue(given.lower().startswith((PRODUCT_FOLDER + "\\updates\\run-").lower()), given)
            with open(self.new_msi, "rb") as a, open(os.path.join(self.product, *given.split("\\")[3:]), "rb") as b:
                self.assertTrue(a.read() == b.read(), "Windows Installer was given another file than the one checked")
            with open(planted, "rb") as f:
                self.assertEqual(f.read(), b"\xd0\xcf\x11\xe0 planted")
            os.remove(planted)
            self.end_shells()
            restore()
            self.env.pop("KESTAV_RECORDER_COPY")
            self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;schtasks.exe=n"

        with self.subTest("signed and newer, in a per-session temporary folder"):
            self.leave(self.new_msi, os.path.join(self.operator_temp, "1"))
            lines, version = self.run_task()
            self.assertIn("Windows Installer ended with 0 for 1-kestav-admin.msi", lines)
            self.assertEqual(len(wine.prefix_processes("kestav-admin.exe")), 1)
            self.assertEqual((file_version(self.exe), list(self.products().values())), (self.new, [self.new]))
            self.assertEqual(version, self.new)


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
