"""Updating a shell that dpkg installed. The test's own package of this release (cpack,
with the shell built for the loopback origin and the test key) is installed with the
real dpkg into a private copy of this system: overlays over /usr, /var and /etc in the
test's own mount namespace, so that every write lands in a scratch folder and the
machine's own packages stay untouched. The installed shell runs as an ordinary user and
takes the next release, packed by kestav-release around its .deb, through pkexec and
apt-get; a stand-in takes pkexec's place (no polkit runs here) and does what pkexec
does: it runs the program it is given as root and answers with its exit code, or with
126 when the authentication is dismissed."""
import ctypes
import fcntl
import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from update_support import ENDPOINT, INSTALL_TITLE, RELEASE, RESTART_TITLE, UpdateTestCase, sign

INSTALLED = "/usr/bin/kestav-admin"
PKEXEC = "/usr/bin/pkexec"
OPERATOR = 65534  # an ordinary user: nobody
PR_SET_CHILD_SUBREAPER = 36


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, **kwargs)


def installed_version():
    """What dpkg records: version and status, "0.0.1 ii" once installed."""
    shown = run("dpkg-query", "--show", "--showformat=${Version} ${db:Status-Abbrev}", "kestav-admin")
    return shown.stdout.strip()


class PackageUpdate(UpdateTestCase):
    @classmethod
    def setUpClass(cls):
        configs = [os.environ.get(name, "") for name in ("KESTAV_E2E_DEB_CONFIG", "KESTAV_E2E_NEXT_DEB_CONFIG")]
        if os.geteuid() != 0 or os.environ.get("KESTAV_E2E_NETNS") != "1":
            raise unittest.SkipTest("needs root in a mount namespace of its own, for dpkg in a private system")
        if not all(os.path.exists(config) for config in configs) or not shutil.which("cpack"):
            raise unittest.SkipTest("KESTAV_E2E_DEB_CONFIG and KESTAV_E2E_NEXT_DEB_CONFIG name no CPack configuration")
        cls.packages = tempfile.mkdtemp(prefix="kestav-e2e-debs-")
        cls.debs = []
        for index, config in enumerate(configs):
            out = os.path.join(cls.packages, str(index))
            made = run("cpack", "-G", "DEB", "--config", config, "-B", out)
            if made.returncode != 0:
                raise AssertionError(f"cpack failed:\n{made.stdout}\n{made.stderr}")
            [deb] = glob.glob(os.path.join(out, "*.deb"))
            cls.debs.append(deb)
        cls.old_version, cls.new_version = os.environ["KESTAV_VERSION"], os.environ["KESTAV_NEXT_VERSION"]
        # The shell that an update starts again outlives the one that started it: it becomes
        # this process's child, so that the test can end it.
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.packages, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.private_system()
        result = run("dpkg", "--install", self.debs[0])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(installed_version(), f"{self.old_version} ii")
        shutil.copy(os.environ["KESTAV_E2E_PKEXEC"], PKEXEC)
        os.chown(PKEXEC, 0, 0)
        os.chmod(PKEXEC, 0o4755)
        self.executable = INSTALLED
        self.pkexec_log = os.path.join(self.home, "pkexec.log")
        self.temp = os.path.join(self.home, "tmp")
        # The operator's own home, as the shell needs it.
        for name in ("data", "config", "cache", "runtime", "tmp"):
            os.makedirs(os.path.join(self.home, name), mode=0o700, exist_ok=True)
        for folder, names, files in os.walk(self.home):
            for name in [folder] + [os.path.join(folder, n) for n in names + files]:
                os.chown(name, OPERATOR, OPERATOR)
        self.addCleanup(self.end_restarted_shells)

    def private_system(self):
        scratch = tempfile.mkdtemp(prefix="kestav-e2e-system-")
        self.addCleanup(shutil.rmtree, scratch, True)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", scratch], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", scratch], check=True)
        for folder in ("/usr", "/var", "/etc"):
            upper, work = os.path.join(scratch, "upper" + folder), os.path.join(scratch, "work" + folder)
            os.makedirs(upper)
            os.makedirs(work)
            subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                            f"lowerdir={folder},upperdir={upper},workdir={work}", folder], check=True)
            self.addCleanup(subprocess.run, ["umount", "-l", folder], check=True)

    def end_restarted_shells(self):
        for pid in self.restarted_shells():
            os.kill(pid, signal.SIGTERM)
            os.waitpid(pid, 0)

    def restarted_shells(self):
        """The shells an update started again: children of this process that no test started."""
        started = {shell.process.pid for shell in self.shells}
        found = []
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                executable = os.readlink(f"/proc/{entry}/exe")
            except (OSError, IndexError, ValueError):
                continue
            if parent == os.getpid() and int(entry) not in started and executable == INSTALLED:
                found.append(int(entry))
        return found

    # ---- the release ----

    def offer_next_release(self):
        """Release 0.0.2 as the publisher makes it: its .deb alone in the archive."""
        folder = os.path.join(self.home, "release")
        os.makedirs(folder)
        shutil.copy(self.debs[1], folder)
        archive_path = os.path.join(self.home, "release.zip")
        packed = run(os.environ["KESTAV_RELEASE_TOOL"], "pack", folder, "-o", archive_path, "--target", "linux")
        self.assertEqual(packed.returncode, 0, packed.stderr)
        with open(archive_path, "rb") as f:
            archive = f.read()
        self.offer_release(archive, sign(archive))
        self.server.routes[ENDPOINT.replace(self.old_version, self.new_version)] = lambda handler: (204, {}, b"")

    def start_as_operator(self, answer="yes"):
        env = {"KESTAV_PKEXEC_ANSWER": answer, "KESTAV_PKEXEC_LOG": self.pkexec_log}
        wrapper = ["setpriv", f"--reuid={OPERATOR}", f"--regid={OPERATOR}", "--clear-groups", "--"]
        return self.start(wrapper=wrapper, env=env)

    def pkexec_runs(self):
        if not os.path.exists(self.pkexec_log):
            return []
        with open(self.pkexec_log) as f:
            return [line.rstrip("\n").split("\t") for line in f]

    def assert_old_release_installed_and_running(self, shell):
        self.assertEqual(installed_version(), f"{self.old_version} ii")
        self.assertEqual(run("dpkg", "--verify", "kestav-admin").stdout, "")
        self.assertEqual(self.alive.get(timeout=20), self.old_version)  # the page is still served
        self.assertIsNone(shell.process.poll(), shell.error_output())
        self.assertEqual(os.listdir(self.temp), [])

    # ---- cases ----

    def test_the_package_tools_install_the_next_release_and_it_starts(self):
        self.offer_next_release()
        self.serve_page()
        shell = self.start_as_operator()
        self.assertTrue(self.listening.wait(20), self.page_errors)
        self.answer(INSTALL_TITLE, "Return")
        self.assertEqual(shell.wait(120), 0, shell.error_output())
        # The new release asks for updates as itself: it was started, by the old one.
        self.wait_for_requests(ENDPOINT.replace(self.old_version, self.new_version), 1)
        [restarted] = harness.wait_for(self.restarted_shells, what="the restarted shell")
        with open(f"/proc/{restarted}/status") as f:
            self.assertIn(f"Uid:\t{OPERATOR}\t", f.read())
        self.assertEqual(installed_version(), f"{self.new_version} ii")
        verified = run("dpkg", "--verify", "kestav-admin")
        self.assertEqual((verified.returncode, verified.stdout), (0, ""))
        [ran] = self.pkexec_runs()
        [deb] = [word for word in ran if word.endswith(".deb")]
        self.assertEqual(ran, ["/usr/bin/apt-get", "install", "--yes", "--no-remove", deb, "yes", "0"])
        self.assertEqual(os.path.dirname(os.path.dirname(deb)), self.temp)  # its private extraction folder
        self.assertEqual(os.listdir(self.temp), [])  # removed once installed
        self.assertEqual(self.dialogs(RESTART_TITLE), [])  # started again without asking
        self.assertEqual(len(self.requests_for(RELEASE)), 1)

    def test_a_dismissed_or_failed_installation_leaves_the_old_release_installed_and_running(self):
        self.offer_next_release()
        self.serve_page()
        not_installed = f"`kestav-admin {self.new_version} was not installed: "
        for answer, lock, expected in (("dismiss", False, not_installed + "the authentication was dismissed`"),
                                       ("yes", True, not_installed + "apt-get: ")):
            with self.subTest(answer=answer, dpkg_locked=lock):
                held = None
                if lock:  # another package tool is at work: apt-get fails, as it does then
                    held = open("/var/lib/dpkg/lock-frontend", "w")
                    fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
                shell = self.start_as_operator(answer)
                self.assertTrue(self.listening.wait(20), self.page_errors)
                self.answer(INSTALL_TITLE, "Return")
                [event] = self.status_events(1, timeout=60)
                self.assertTrue(event["payload"]["error"].startswith(expected), event["payload"])
                self.assert_old_release_installed_and_running(shell)
                self.assertEqual(self.pkexec_runs()[-1][-2:], [answer, "126" if answer == "dismiss" else "100"])
                if held:
                    held.close()
                self.stop_shells()
                self.listening.clear()
        self.assertEqual(self.restarted_shells(), [])

    def test_without_pkexec_the_shell_says_so_before_it_asks(self):
        os.remove(PKEXEC)
        self.offer_next_release()
        self.serve_page()
        shell = self.start_as_operator()
        [event] = self.status_events(1)
        self.assertEqual(event["payload"]["error"],
                         "Unable to prepare the updater: cannot install updates here: /usr/bin/kestav-admin belongs "
                         "to the package kestav-admin, and installing packages needs /usr/bin/pkexec (polkit), "
                         "which is missing")
        self.assert_old_release_installed_and_running(shell)
        time.sleep(1)
        self.assertEqual(self.dialogs(INSTALL_TITLE), [])
        self.assertEqual(self.requests_for(RELEASE), [])


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
