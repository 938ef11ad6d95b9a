"""The Wine test bed for the Windows tests of tests/win: the build folder's Wine
prefix (made by scripts/windows/wine from its template before these tests run; a
test run on its own makes one with wineboot), an Xvfb display per test, and a fresh
folder per test holding the programs it runs. Wine is not Windows: the tests use it
to run real Win32 code, and say where they lean on Wine's behaviour."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402  (Display, Server, the private network)
from update_support import release_archive, sign  # noqa: E402

WINE = os.environ.get("KESTAV_WINE", "wine")
PREFIX = os.environ.get("KESTAV_WINE_PREFIX", os.path.join(tempfile.gettempdir(), "kestav-wine-prefix"))


def build_file(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        raise unittest.SkipTest(f"{variable} does not name a built file")
    return path


def windows_path(path):
    """The path as Windows programs under Wine see it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def environment(display, extra=None):
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", DISPLAY=display.name,
               # No Mono or Gecko installer prompts: nothing here needs them.
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.update(extra or {})
    return env


def ensure_prefix(display):
    if os.path.exists(os.path.join(PREFIX, "system.reg")):
        return
    shutil.rmtree(PREFIX, ignore_errors=True)
    os.makedirs(PREFIX)
    env = environment(display)
    subprocess.run([WINE, "wineboot", "--init"], env=env, check=True, timeout=600,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Without a window manager, Wine waits about 2 s whenever a window is hidden
    # unless its windows are unmanaged.
    subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   env=env, check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # A program that crashes ends at once instead of waiting on the debugger's crash dialog.
    subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
                    "/d", "0", "/f"], env=env, check=True, timeout=120, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, timeout=120)


# The origin compiled into the Windows test shells.
APP = "http://127.0.0.1:47821"


def offer_release(server, files, version="0.0.2", running="0.0.1", elevated=False):
    """Answers the update check of a shell of version `running` once with `version`, as a
    signed ZIP of `files` served from APP: a shell started again finds nothing new."""
    data = release_archive(files)
    manifest = {"version": version, "pub_date": "2024-05-01T10:00:00Z",
                "platforms": {"windows-x86_64": {"url": APP + "/release.zip", "signature": sign(data),
                                                 "with_elevated_task": elevated}}}
    offered = []

    def endpoint(handler):
        if offered:
            return 204, {}, b""
        offered.append(True)
        return 200, {"Content-Type": "application/json"}, json.dumps(manifest).encode()
    server.routes[f"/soft/windows/x86_64/{running}"] = endpoint
    server.routes["/release.zip"] = lambda handler: (200, {"Content-Type": "application/zip"}, data)


def sign_file(path, comment=None):
    """Signs the file at `path` with the test update key, as the release tool does a package:
    the signature file beside it, `path` + ".minisig"."""
    key = os.path.join(os.environ["KESTAV_E2E_KEYS"], "update.key")
    subprocess.run(["minisign", "-S", "-W", "-s", key, "-m", path, "-x", path + ".minisig",
                    *(["-t", comment] if comment else [])], check=True, capture_output=True)
    return path + ".minisig"


def prefix_processes(name):
    """Process ids of the programs named `name` (a Windows file name) running in the prefix."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().split(b"\0")[0].decode("utf-8", "replace")
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if command.replace("/", "\\").lower().endswith("\\" + name.lower()) and \
                b"WINEPREFIX=" + PREFIX.encode() in environ:
            found.append(int(pid))
    return found


def read_json_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class WineTestCase(unittest.TestCase):
    """A display, the prefix, and `self.folder` for the programs of one test."""
    screen = "1920x1080x24"

    def setUp(self):
        self.display = harness.Display(size=self.screen)
        self.addCleanup(self.display.close)
        ensure_prefix(self.display)
        self.folder = tempfile.mkdtemp(prefix="kestav-wine-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(self.stop_wine)

    def stop_wine(self):
        # Ends whatever this test left running in the prefix (tests hold it one at a time).
        subprocess.run(["wineserver", "-k"], env=environment(self.display), timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wine(self, *args):
        """Runs one of Wine's own programs (reg, ...) in the prefix."""
        subprocess.run([WINE, *args], env=environment(self.display), check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def place(self, source, name=None, folder=None):
        """Copies a built file into the test's folder (or `folder`); returns the copy."""
        target = os.path.join(folder or self.folder, name or os.path.basename(source))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)
        return target

    def run_program(self, program, args=(), env=None, timeout=120):
        """Runs `program` under Wine from its own folder (Wine searches it for DLLs) and
        returns its exit code, standard output and standard error. The output goes to
        files, not pipes: a program it starts may hold them open long after it ended."""
        out_path = os.path.join(self.folder, f"out-{len(os.listdir(self.folder))}.txt")
        err_path = out_path.replace("out-", "err-")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen([WINE, program, *args], cwd=os.path.dirname(program),
                                       env=environment(self.display, env), stdout=out, stderr=err)
            try:
                process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        with open(out_path, "rb") as out, open(err_path, "rb") as err:
            stdout, stderr = out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")
        if process.returncode is None or process.returncode == -9:
            self.fail(f"{os.path.basename(program)} did not end within {timeout} s: {stdout}{stderr}")
        return process.returncode, stdout, stderr

    def visible_windows(self):
        out = self.display.xdotool("search", "--onlyvisible", "--name", ".", check=False)
        return [int(w) for w in out.split()]
