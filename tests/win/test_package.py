"""The Windows Installer package: the product's MSI read back with msitools, and the test
package (the test shell, with the loader stand-in in place of the engine's loader)
installed with Wine's own Windows Installer and updated by the shell itself to the
next release, through both install routes, with the real msiexec doing the work.

Wine's powershell.exe is a stub that runs nothing; the routes here either leave a file
there that cannot be started (the shell then starts Windows Installer itself) or put
a stand-in there that carries out the command the shell gives PowerShell."""
import getpass
import glob
import os
import re
import shutil
import struct
import subprocess
import time
import unittest

import wine

INSTALL_TITLE = "A new version of KESTAV管理端 is available! "
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PRODUCT = "KESTAV Admin"
INSTALL_LOCATION = "C:\\Program Files\\KESTAV Admin\\"
# Where the WebView2 runtime registers itself: its EdgeUpdate client key and version "pv".
RUNTIME_KEY = r"Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_MESSAGE = ("KESTAV Admin needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. "
                   "Install the Evergreen WebView2 Runtime (https://developer.microsoft.com/microsoft-edge/webview2/), "
                   "then run this setup again.")
RUNTIME_CONDITION = "Installed" + "".join(f' OR ({p} AND {p} <> "0.0.0.0")'
                                          for p in ("WEBVIEW2_MACHINE", "WEBVIEW2_MACHINE32", "WEBVIEW2_USER"))
INSTALL_FAILURE = 1603 % 256  # Windows Installer's exit code, as a Linux exit status
# Where the runtime's installer registers it: per machine in the 64-bit or the 32-bit
# registry view (where a 64-bit Windows keeps it), or for the user.
RUNTIME_PLACES = {"machine": ("HKLM", "/reg:64"), "machine32": ("HKLM", "/reg:32"), "user": ("HKCU", "/reg:64")}


def msiinfo(*args):
    return subprocess.run(["msiinfo", *args], capture_output=True, text=True, check=True).stdout


def table(package, name):
    """The rows of one table as dicts (msiinfo export: names, types, keys, then rows)."""
    lines = msiinfo("export", package, name).replace("\r\n", "\n").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def file_version(path):
    """The fixed part of a PE file's version resource, as "major.minor.build"."""
    with open(path, "rb") as f:
        data = f.read()
    start = data.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO's signature
    if start < 0:
        return None
    _, _, most, least = struct.unpack_from("<IIII", data, start)
    return f"{most >> 16}.{most & 0xffff}.{least >> 16}"


class PackageContents(unittest.TestCase):
    """The product's package as an administrator deploys it."""

    def setUp(self):
        self.package = wine.build_file("KESTAV_WIN_MSI")
        self.version = os.environ["KESTAV_VERSION"]

    def test_the_tables_describe_a_per_machine_product_that_upgrades_in_place(self):
        properties = {row["Property"]: row["Value"] for row in table(self.package, "Property")}
        maintainer = os.environ["KESTAV_PACKAGE_MAINTAINER"]
        upgrade_code = "{" + os.environ["KESTAV_UPGRADE_CODE"] + "}"
        self.assertEqual(properties["ProductVersion"], self.version)
        self.assertEqual(properties["UpgradeCode"], upgrade_code)
        self.assertEqual(properties["ProductName"], PRODUCT)
        self.assertEqual(properties["Manufacturer"], maintainer.split(" <")[0])
        self.assertEqual(properties["ARPCONTACT"], maintainer)
        self.assertEqual(properties["ALLUSERS"], "1")
        self.assertEqual(properties["ARPPRODUCTICON"], "ProductIcon")
        self.assertIn("Template: x64;1033", msiinfo("suminfo", self.package))
        # A newer package removes this one first; an older one is refused.
        upgrades = table(self.package, "Upgrade")
        self.assertEqual({row["UpgradeCode"] for row in upgrades}, {upgrade_code})
        # Its maximum inclusive (1 migrate features + 512): a rebuilt package of the same version
        # replaces the installed one too.
        self.assertIn({"UpgradeCode": upgrade_code, "VersionMin": "", "VersionMax": self.version, "Language": "",
                       "Attributes": "513", "Remove": "", "ActionProperty": "WIX_UPGRADE_DETECTED"}, upgrades)
        actions = {row["Action"]: int(row["Sequence"]) for row in table(self.package, "InstallExecuteSequence")}
        self.assertTrue({"RemoveExistingProducts", "AppSearch", "LaunchConditions"} <= set(actions), actions)
        # The installed release goes only once the new files are in place, in the same transaction.
        self.assertLess(actions["InstallFiles"], actions["InstallExecute"])
        self.assertLess(actions["InstallExecute"], actions["RemoveExistingProducts"])
        self.assertLess(actions["RemoveExistingProducts"], actions["InstallFinalize"])
        self.assertEqual({row["Condition"]: row["Description"] for row in table(self.package, "LaunchCondition")}, {
            "NOT WIX_DOWNGRADE_DETECTED": "A newer version of [ProductName] is already installed.",
            RUNTIME_CONDITION: RUNTIME_MESSAGE})
        # The runtime's registration, per machine in both registry views (type 2: raw value,
        # +16: the 64-bit view) and per user (root 1).
        locators = {row["Signature_"]: (row["Root"], row["Key"], row["Name"], row["Type"])
                    for row in table(self.package, "RegLocator")}
        searches = {row["Property"]: locators[row["Signature_"]] for row in table(self.package, "AppSearch")}
        self.assertEqual(sorted((p, root, key.lower(), name, kind) for p, (root, key, name, kind) in searches.items()),
                         [("WEBVIEW2_MACHINE", "2", RUNTIME_KEY.lower(), "pv", "18"),
                          ("WEBVIEW2_MACHINE32", "2", RUNTIME_KEY.lower(), "pv", "2"),
                          ("WEBVIEW2_USER", "1", RUNTIME_KEY.lower(), "pv", "18")])
        self.assertEqual(table(self.package, "CustomAction"), [])

    def test_the_shell_and_its_loader_go_side_by_side_into_program_files(self):
        directories = {row["Directory"]: row for row in table(self.package, "Directory")}
        files = {row["FileName"]: row for row in table(self.package, "File")}
        self.assertEqual(set(files), {"kestav-admin.exe", "WebView2Loader.dll", "kestav-admin-update.exe",
                                      "update-task.xml"})
        components = {row["Component"]: row for row in table(self.package, "Component")}
        for row in files.values():
            component = components[row["Component_"]]
            self.assertEqual(component["Directory_"], "INSTALLFOLDER")
            self.assertEqual(int(component["Attributes"]) & 256, 256, "not a 64-bit component")
        self.assertEqual(directories["INSTALLFOLDER"]["Directory_Parent"], "ProgramFiles64Folder")
        self.assertEqual(directories["INSTALLFOLDER"]["DefaultDir"], PRODUCT)
        # The install folder once more, so that costing gives ARPINSTALLLOCATION its path.
        self.assertEqual((directories["ARPINSTALLLOCATION"]["Directory_Parent"],
                          directories["ARPINSTALLLOCATION"]["DefaultDir"]), ("INSTALLFOLDER", "."))
        [shortcut] = table(self.package, "Shortcut")
        self.assertEqual((shortcut["Directory_"], shortcut["Name"], shortcut["Icon_"], shortcut["WkDir"]),
                         ("ProgramMenuFolder", PRODUCT, "ProductIcon", "INSTALLFOLDER"))
        self.assertEqual(shortcut["Target"], "[#" + files["kestav-admin.exe"]["File"] + "]")
        # The files in the cabinet are the built ones, byte for byte.
        unpacked = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"kestav-msi-{os.getpid()}")
        self.addCleanup(shutil.rmtree, unpacked, True)
        subprocess.run(["msiextract", "-C", unpacked, self.package], check=True, capture_output=True)
        installed = {}
        for folder, _, names in os.walk(unpacked):
            installed.update({name: os.path.join(folder, name) for name in names})
        for name, built in (("kestav-admin.exe", wine.build_file("KESTAV_WIN_SHELL")),
                            ("kestav-admin-update.exe", wine.build_file("KESTAV_WIN_TASK_PROGRAM")),
                            ("WebView2Loader.dll", wine.build_file("KESTAV_WIN_LOADER"))):
            with open(installed[name], "rb") as a, open(built, "rb") as b:
                self.assertTrue(a.read() == b.read(), f"{name} in the package differs from the built file")
        self.assertEqual(file_version(installed["kestav-admin.exe"]), self.version)


class MachineTestCase(wine.WineTestCase):
    """The prefix as a machine that Windows Installer installs the test package on."""

    def setUp(self):
        super().setUp()
        self.env = {}
        self.old_msi = wine.build_file("KESTAV_WIN_TEST_MSI")
        self.old = os.environ["KESTAV_VERSION"]
        self.exe = os.path.join(wine.PREFIX, "drive_c", "Program Files", PRODUCT, "kestav-admin.exe")
        self.addCleanup(self.uninstall)

    # --- the machine ----------------------------------------------------------------------

    def wine_output(self, *args):
        return subprocess.run([wine.WINE, *args], env=wine.environment(self.display, self.env), capture_output=True,
                              text=True, timeout=120).stdout

    def install(self, package):
        result = subprocess.run([wine.WINE, "msiexec", "/i", wine.windows_path(package), "/qn"],
                                env=wine.environment(self.display), capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.settle()

    def settle(self):
        """Waits until every program in the prefix has ended (Windows Installer included)."""
        subprocess.run(["wineserver", "-w"], env=wine.environment(self.display), timeout=180)

    def entries(self):
        """{product code: {value name: text}} of every entry of this product under the Uninstall key."""
        entries, key = {}, None
        for line in self.wine_output("reg", "query", UNINSTALL, "/s").splitlines():
            if line.startswith("HKEY_"):
                key = line.rsplit("\\", 1)[-1]
            fields = line.split(None, 2)
            if len(fields) == 3 and fields[1] == "REG_SZ":
                entries.setdefault(key, {})[fields[0]] = fields[2]
        return {code: values for code, values in entries.items() if values.get("DisplayName") == PRODUCT}

    def products(self):
        """{product code: DisplayVersion} of every entry of this product."""
        return {code: values.get("DisplayVersion") for code, values in self.entries().items()}

    def register_runtime(self, where="machine32", version="120.0.2210.91"):
        """Registers the WebView2 runtime as its installer does (RUNTIME_PLACES)."""
        root, view = RUNTIME_PLACES[where]
        self.wine("reg", "add", root + "\\" + RUNTIME_KEY, "/v", "pv", "/d", version, "/f", view)
        self.addCleanup(self.unregister_runtime, where)

    def unregister_runtime(self, where):
        root, view = RUNTIME_PLACES[where]
        subprocess.run([wine.WINE, "reg", "delete", root + r"\Software\Microsoft\EdgeUpdate", "/f", view],
                       env=wine.environment(self.display), capture_output=True, timeout=120)

    def uninstall(self):
        self.stop_wine()  # a shell started again holds its files
        for code in self.products():
            subprocess.run([wine.WINE, "msiexec", "/x", code, "/qn"], env=wine.environment(self.display),
                           capture_output=True, timeout=120)
        self.settle()
        shutil.rmtree(os.path.dirname(self.exe), ignore_errors=True)


class PackageRules(MachineTestCase):
    """What Windows Installer itself decides about the package: the runtime it needs, and
    one entry in Apps & features."""

    def install_refused(self, package):
        """Installs with the basic interface, in which Windows Installer shows the message of a
        failed launch condition (Wine: in a message box, whose text +msgbox traces), answers
        the message; gives the exit status and the message."""
        errors = os.path.join(self.folder, "msiexec-errors.txt")
        with open(errors, "wb") as err:
            process = subprocess.Popen([wine.WINE, "msiexec", "/i", wine.windows_path(package), "/qb"],
                                       env=wine.environment(self.display, {"WINEDEBUG": "+msgbox"}),
                                       stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        deadline = time.monotonic() + 60
        while not (shown := self.display.xdotool("search", "--onlyvisible", "--name", "^Install Failed$",
                                                 check=False).split()):
            self.assertLess(time.monotonic(), deadline, "no message appeared")
            self.assertIsNone(process.poll(), "Windows Installer ended without a message")
            time.sleep(0.2)
        self.display.xdotool("windowfocus", "--sync", shown[0], check=False)
        self.display.xdotool("key", "Return")
        code = process.wait(timeout=60)
        self.settle()
        with open(errors, encoding="utf-8", errors="replace") as f:
            traced = re.findall(r'MSGBOX_OnInit L"(.*)"', f.read())
        return code, traced

    def test_without_the_runtime_the_package_says_what_is_missing_and_installs_nothing(self):
        for version in (None, "0.0.0.0"):  # never installed, or being removed
            with self.subTest(pv=version):
                if version:
                    self.register_runtime("machine32", version)
                code, messages = self.install_refused(self.old_msi)
                self.assertEqual(code, INSTALL_FAILURE)
                self.assertEqual(messages, [RUNTIME_MESSAGE])
                self.assertEqual(self.products(), {})
                self.assertFalse(os.path.exists(self.exe))
                self.unregister_runtime("machine32")

    def test_the_runtime_registered_in_either_view_or_for_the_user_lets_it_install(self):
        for where in ("machine32", "machine", "user"):
            with self.subTest(where=where):
                self.register_runtime(where)
                self.install(self.old_msi)
                self.assertEqual(list(self.products().values()), [self.old])
                self.uninstall()
                self.unregister_runtime(where)

    def test_a_rebuilt_package_of_the_same_version_replaces_the_installed_one(self):
        self.register_runtime()
        self.install(self.old_msi)
        [first] = self.products()
        self.install(wine.build_file("KESTAV_WIN_TEST_REBUILT_MSI"))
        [(code, entry)] = self.entries().items()
        self.assertNotEqual(code, first, "the rebuilt package has the same product code: no test of an upgrade")
        self.assertEqual((entry["DisplayVersion"], entry.get("InstallLocation")), (self.old, INSTALL_LOCATION))
        self.assertTrue(os.path.exists(self.exe))


class UpdateMachineTestCase(MachineTestCase):
    """A machine whose installed shell updates itself: the update server, the stand-in's
    answers, what the operator keeps."""

    def setUp(self):
        super().setUp()
        if not os.environ.get("KESTAV_E2E_KEYS"):
            self.skipTest("KESTAV_E2E_KEYS does not name the test signing keys")
        self.new_msi = wine.build_file("KESTAV_WIN_TEST_NEXT_MSI")
        self.new = os.environ["KESTAV_NEXT_VERSION"]
        self.register_runtime()
        self.powershell = os.path.join(wine.PREFIX, "drive_c", "windows", "system32", "WindowsPowerShell", "v1.0",
                                       "powershell.exe")
        self.calls_log = os.path.join(self.folder, "calls.log")
        self.standin_log = os.path.join(self.folder, "standin.log")
        self.scenario = os.path.join(self.folder, "scenario.txt")
        with open(self.scenario, "w", encoding="utf-8") as f:
            f.write(f"dialog\t{INSTALL_TITLE}\tyes\n")
        self.env = {"WINEDLLOVERRIDES": "mscoree,mshtml=;powershell.exe=n", "KESTAV_RECORDER_LOG": self.calls_log,
                    "KESTAV_STANDIN_LOG": self.standin_log, "KESTAV_STANDIN_SCENARIO": self.scenario}
        self.server = wine.harness.Server(ports=(47821,))
        self.addCleanup(self.server.close)
        # What the user keeps: the web engine's profile folder, which no update may touch.
        self.profile = os.path.join(wine.PREFIX, "drive_c", "users", getpass.getuser(), "AppData", "Local",
                                    "com.kestav.dev")
        os.makedirs(self.profile, exist_ok=True)
        self.addCleanup(shutil.rmtree, self.profile, True)
        with open(os.path.join(self.profile, "operator-settings"), "w") as f:
            f.write("kept")

    def replace_powershell(self, source):
        """Puts `source` (or, with None, a file that cannot be started) where PowerShell is."""
        shutil.move(self.powershell, self.powershell + ".kestav-saved")
        self.addCleanup(shutil.move, self.powershell + ".kestav-saved", self.powershell)
        if source:
            shutil.copy(source, self.powershell)
        else:
            with open(self.powershell, "w") as f:
                f.write("not a program")

    # --- the update server --------------------------------------------------------------

    def offer(self, version, package_bytes, running):
        """Offers `version` once to a shell of version `running`, as a signed ZIP holding the package."""
        wine.offer_release(self.server, {"kestav-admin.msi": package_bytes}, version=version, running=running)

    def checks_by(self, version):
        return [r for r in self.server.requests if r[1] == f"/soft/windows/x86_64/{version}"]

    def wait_for_check_by(self, version, count=1, timeout=90):
        """Waits until a shell of `version` has asked for updates `count` times: a shell
        started again after Windows Installer reports the version that is installed."""
        deadline = time.monotonic() + timeout
        while len(self.checks_by(version)) < count and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(len(self.checks_by(version)), count, f"no check by a shell of {version}: "
                         f"{[r[1] for r in self.server.requests]}\n{wine.read_json_lines(self.calls_log)}")

    def run_installed_shell(self, temp=None):
        """Runs the installed shell; with `temp`, as an operator whose temporary folder that is."""
        if temp is None:
            code, _, err = self.run_program(self.exe, env=self.env, timeout=120)
        else:
            # Wine sets TEMP itself for a program started from Linux: a Windows parent hands it down.
            launcher = self.place(wine.build_file("KESTAV_WIN_RECORDER"), "launch.exe")
            folder = wine.windows_path(temp)
            code, _, err = self.run_program(launcher, ["--launch", f"TEMP={folder}", f"TMP={folder}", "--",
                                                       wine.windows_path(self.exe)], env=self.env, timeout=120)
        events = [r["event"] for r in wine.read_json_lines(self.standin_log)]
        self.assertIn("dialog", events, f"no install question was answered: {events}\n{err}")
        self.assertEqual(code, 0, err)

    def installer_logs(self, temp=None):
        """Windows Installer's logs in the update's extraction folders in `temp`, by default
        the user's temporary folder (Wine's %TEMP%)."""
        temp = temp or os.path.join(wine.PREFIX, "drive_c", "users", getpass.getuser(), "Temp")
        return set(glob.glob(os.path.join(glob.escape(temp), ".tmp*", "install.log")))

    def assert_logged(self, before, text=None, temp=None):
        """A new extraction folder holds Windows Installer's log, which says `text`."""
        [log] = self.installer_logs(temp) - before
        with open(log, "rb") as f:
            self.assertIn((text or "").encode(), f.read().replace(b"\0", b""))

    # --- what is left -------------------------------------------------------------------

    def assert_installed(self, version):
        self.assertEqual(file_version(self.exe), version)
        self.assertEqual(list(self.products().values()), [version], "not exactly one entry of the product")
        with open(os.path.join(self.profile, "operator-settings")) as f:
            self.assertEqual(f.read(), "kept")

    def package(self, path):
        with open(path, "rb") as f:
            return f.read()



class UpdateThroughWindowsInstaller(UpdateMachineTestCase):
    """Installs the test package, then lets the installed shell update itself."""

    # --- the routes ---------------------------------------------------------------------

    def test_without_powershell_windows_installer_replaces_the_installed_release(self):
        self.install(self.old_msi)
        self.assert_installed(self.old)
        self.replace_powershell(None)
        self.offer(self.new, self.package(self.new_msi), running=self.old)
        logs = self.installer_logs()
        self.run_installed_shell()
        self.settle()  # nobody starts the shell again on this route
        self.assert_installed(self.new)
        self.assert_logged(logs, f"ProductVersion = {self.new}")

    def test_the_powershell_command_installs_waits_and_starts_the_new_release(self):
        self.install(self.old_msi)
        self.replace_powershell(wine.build_file("KESTAV_WIN_POWERSHELL"))
        self.offer(self.new, self.package(self.new_msi), running=self.old)
        # The package lies below a folder whose name PowerShell would read otherwise inside
        # double quotes; Windows Installer must get its path as it is, and its log's too.
        temp = os.path.join(self.folder, "o'brien $x `n \u201cq\u201d", "Temp")
        os.makedirs(temp)
        self.run_installed_shell(temp)
        self.wait_for_check_by(self.new)
        [installer] = wine.read_json_lines(self.calls_log)[:1]
        self.assertEqual(installer["started"].lower(), r"c:\windows\system32\msiexec.exe")
        self.assertEqual((installer["waited"], installer["exitCode"]), (True, 0))
        self.assert_installed(self.new)
        self.assert_logged(set(), f"ProductVersion = {self.new}", temp)

    def test_a_package_windows_installer_refuses_leaves_the_old_release_running(self):
        self.replace_powershell(wine.build_file("KESTAV_WIN_POWERSHELL"))
        # (installed, offered version, offered package): a damaged file. (An older release,
        # which the package's launch condition refuses, leaves Wine's Windows Installer
        # waiting without a window under /passive; the launch condition is read back above.)
        cases = [(self.old_msi, self.new, b"\xd0\xcf\x11\xe0 not a package" * 100)]
        for installed_msi, offered, package_bytes in cases:
            with self.subTest(installed=os.path.basename(installed_msi), offered=offered):
                self.install(installed_msi)
                running = self.old if installed_msi == self.old_msi else self.new
                for log in (self.calls_log, self.standin_log):
                    if os.path.exists(log):
                        os.remove(log)
                self.server.requests.clear()
                self.offer(offered, package_bytes, running=running)
                logs = self.installer_logs()
                self.run_installed_shell()
                # PowerShell starts the shell again after Windows Installer: the same release.
                self.wait_for_check_by(running, count=2)
                [installer] = wine.read_json_lines(self.calls_log)[:1]
                self.assertNotEqual(installer["exitCode"], 0, installer)
                # Wine's Windows Installer leaves the log of a file it cannot open empty;
                # Windows writes why there.
                self.assert_logged(logs)
                self.stop_wine()
                self.assert_installed(running)
                self.uninstall()


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
