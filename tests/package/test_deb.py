"""The .deb as a user gets it: made by CPack from this build, unpacked into an empty
root folder (the machine's own package database is not touched), and the installed
shell started from there under Xvfb."""
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import TITLE  # noqa: E402

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# Found by dpkg-shlibdeps from what the programs link, or named because they are needed
# without being linked.
EXPECTED_DEPENDENCIES = ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libsodium23", "libzip4",
                         "libgl1-mesa-dri", "ca-certificates", "fonts-noto-cjk")
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def run(*args, timeout=120):
    result = subprocess.run(list(args), capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed:\n{result.stdout}\n{result.stderr}")
    return result.stdout


def dependency_groups(depends):
    """The sets of alternatives of a Depends field, each as its package names."""
    return [tuple(name.split("(")[0].strip() for name in group.split("|"))
            for group in depends.split(",") if group.strip()]


def readme_dependencies():
    """The Depends field as README.md lists it, between its two markers."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    listed = text.split("<!-- deb-depends -->", 2)[1]
    return " ".join(line.strip("` \n") for line in listed.splitlines())


class DebianPackage(harness.ShellTestCase):
    def setUp(self):
        self.config = os.environ.get("KESTAV_CPACK_CONFIG", "")
        if not os.path.exists(self.config) or not shutil.which("dpkg-deb"):
            self.skipTest("KESTAV_CPACK_CONFIG names no CPack configuration, or dpkg-deb is missing")
        super().setUp()
        self.out = tempfile.mkdtemp(prefix="kestav-deb-")
        self.addCleanup(shutil.rmtree, self.out, True)

    def test_the_package_installs_into_an_empty_root_and_its_shell_starts(self):
        run("cpack", "-G", "DEB", "--config", self.config, "-B", self.out, timeout=900)
        [deb] = glob.glob(os.path.join(self.out, "*.deb"))

        control = run("dpkg-deb", "-f", deb, "Package", "Version", "Architecture", "Depends")
        fields = dict(line.split(": ", 1) for line in control.splitlines())
        self.assertEqual(fields["Package"], "kestav-admin")
        self.assertEqual(fields["Version"], "0.0.1")
        self.assertEqual(fields["Architecture"], run("dpkg", "--print-architecture").strip())
        # The updater refuses an older libcurl; the package must not let one be installed.
        self.assertIn("libcurl4 (>= 7.85.0)", fields["Depends"].split(", "))
        groups = dependency_groups(fields["Depends"])
        names = [name for group in groups for name in group]
        self.assertEqual(len(names), len(set(names)), f"a dependency named twice: {fields['Depends']}")
        for name in EXPECTED_DEPENDENCIES:
            self.assertIn(name, names)
        self.assertIn(("fonts-noto-cjk", "fonts-wqy-microhei"), groups)  # the product's name is Chinese
        # A sanitized build, whose package only its tests make, links the sanitizers' runtimes and
        # more of the toolkit, and keeps its symbols for the leak check: what README.md lists and
        # lintian's verdict are the product builds'.
        sanitized = "libasan" in fields["Depends"]
        # What README.md tells an operator to expect, by name (versions follow the build machine).
        if not sanitized:
            self.assertEqual(sorted(dependency_groups(readme_dependencies())), sorted(groups))
        for group in groups:  # one of each set is installed here, where the shell runs
            statuses = [subprocess.run(["dpkg-query", "-W", "-f", "${Status}", name], capture_output=True,
                                       text=True).stdout for name in group]
            self.assertIn("install ok installed", statuses, group)

        # Debian's own checks: no error, and no warning but those the package overrides with a reason.
        self.assertTrue(shutil.which("lintian"), "lintian is missing (scripts/bootstrap installs it)")
        if not sanitized:
            linted = subprocess.run(["lintian", "--fail-on", "none", deb], capture_output=True, text=True,
                                    timeout=300)
            findings = [line for line in linted.stdout.splitlines() if line[:2] in ("E:", "W:")]
            self.assertEqual(findings, [], linted.stdout + linted.stderr)

        root = os.path.join(self.out, "root")
        run("dpkg-deb", "-x", deb, root)
        usr = os.path.join(root, "usr")
        expected = ["bin/kestav-admin", "bin/kestav-release", "share/applications/kestav-admin.desktop",
                    "share/kestav-admin/types/kestav-host.d.ts", "share/doc/kestav-admin/copyright",
                    "share/doc/kestav-admin/changelog.gz", "share/lintian/overrides/kestav-admin"]
        expected += [f"share/icons/hicolor/{n}x{n}/apps/kestav-admin.png" for n in ICON_SIZES]
        for path in expected:
            self.assertTrue(os.path.isfile(os.path.join(usr, path)), path)
        with gzip.open(os.path.join(usr, "share/doc/kestav-admin/changelog.gz"), "rt", encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith(f"kestav-admin ({fields['Version']}) "))
        with open(os.path.join(usr, "share/applications/kestav-admin.desktop"), encoding="utf-8") as f:
            entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(entry["Name"], TITLE)
        self.assertTrue(os.access(os.path.join(usr, "bin", entry["Exec"].split()[0]), os.X_OK))
        self.assertEqual(entry["Icon"], "kestav-admin")

        # Only an update needs these; the shell loads them then, so that its start never waits for them.
        needed = run("readelf", "-d", os.path.join(usr, "bin/kestav-admin"))
        for library in ("libcurl", "libzip", "libcrypto", "libssl"):
            self.assertNotIn(f"[{library}.", needed)

        self.assertIn("Usage: kestav-release", run(os.path.join(usr, "bin/kestav-release"), "--help"))
        shell = self.start_shell(binary=os.path.join(usr, "bin/kestav-admin"))
        window = shell.main_window()
        self.assertEqual(self.display.title(window), TITLE)
        self.assertEqual(self.display.geometry(window)[2:], (1440, 900))
        self.assertIsNone(shell.process.poll(), shell.error_output())


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
