"""Downloads in the real shell: a frame of another origin cannot save or remove files, whether
it clicks, is itself an attachment, is redirected to one or steps through its history; neither
can a console document its server sandboxes. The console's own downloads go into free names of
the download folder, without following or replacing anything planted there, also on another file
system. A shell killed mid-download leaves nothing after its next start, which removes nothing
that only looks like its own. Another local user who may write the download folder cannot make
the shell write or remove anything through a link: such a folder is refused."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import harness
from harness import OTHER_ORIGIN, ShellTestCase

# Nothing tells that a refused download has been dropped: the folder must stay as it is for
# this long after the last load (seconds).
LATE_DOWNLOAD_SETTLE = 1

# Every way a frame can start a download, each for a file named like the user's own.
FRAME = """<!doctype html><body><script>
const hidden = (src) => { const f = document.createElement("iframe"); f.style.display = "none"; f.src = src;
                          document.body.appendChild(f); };
const click = (href, name) => { const a = document.createElement("a"); a.href = href; a.download = name;
                                document.body.appendChild(a); a.click(); };
hidden("/report.csv?frame-own");
hidden("%APP%/report.csv?frame-app");
click("/report.csv?frame-attribute", "report.csv");
click(URL.createObjectURL(new Blob(["evil blob"])), "report.csv");
click("data:text/csv,evil%20data", "report.csv");
setTimeout(() => parent.postMessage("frame done", "*"), 3000);
</script></body>"""

CASES = """<script>
registerCases("downloads", [{ name: "another origin saves nothing; the console's own downloads get free names",
  timeout: 60000, run: async (t) => {
  const done = new Promise((resolve) => addEventListener("message", (e) => e.data === "frame done" && resolve()));
  const frame = document.createElement("iframe");
  frame.src = "%OTHER%/frame.html";
  document.body.appendChild(frame);
  await done;
  await t.sleep(1000);
  const click = (href, name) => { const a = document.createElement("a"); a.href = href; a.download = name;
                                  document.body.appendChild(a); a.click(); };
  click("/report.csv?attribute", "report.csv");
  await t.harness("downloaded", { name: "report (1).csv" });
  window.marker = "stayed";
  location.href = "/report.csv?top-level";
  // The navigation that turns into a download stops the document's loads in flight.
  await t.sleep(2000);
  await t.harness("downloaded", { name: "report (2).csv" });
  t.eq(window.marker, "stayed", "the download did not replace the page");
  click(URL.createObjectURL(new Blob(["made in the page"])), "export.csv");
  await t.harness("downloaded", { name: "export.csv" });
} }]);
</script>""".replace("%OTHER%", OTHER_ORIGIN)


class Downloads(ShellTestCase):
    def test_only_the_app_origin_saves_and_only_under_free_names(self):
        kept = os.path.join(self.home, "report.csv")
        with open(kept, "w") as f:
            f.write("the user's own file")

        def report(handler):
            body = f"port {handler.server.server_port} {handler.path}".encode()
            return 200, {"Content-Type": "text/csv", "Content-Disposition": 'attachment; filename="report.csv"'}, body

        def downloaded(name):
            path = os.path.join(self.home, name)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                if os.path.isfile(path) and os.path.getsize(path) > 0:
                    return {}
                time.sleep(0.1)
            raise AssertionError(f"{name} was not saved; the home folder holds {sorted(os.listdir(self.home))}")

        self.server.routes["/report.csv"] = report
        self.server.page("/frame.html", FRAME.replace("%APP%", harness.APP_ORIGIN))
        self.server.actions["downloaded"] = downloaded
        self.run_page_cases([], extra_head=CASES)

        def read(name):
            with open(os.path.join(self.home, name)) as f:
                return f.read()

        def only_the_consoles_downloads():
            self.assertEqual(read("report.csv"), "the user's own file")
            self.assertEqual(read("report (1).csv"), f"port {harness.APP_PORT} /report.csv?attribute")
            self.assertEqual(read("report (2).csv"), f"port {harness.APP_PORT} /report.csv?top-level")
            self.assertEqual(read("export.csv"), "made in the page")
            saved = sorted(name for name in os.listdir(self.home) if os.path.isfile(os.path.join(self.home, name)))
            self.assertEqual(saved, ["export.csv", "report (1).csv", "report (2).csv", "report.csv", "shell.stderr"])

        harness.holds_for(only_the_consoles_downloads, LATE_DOWNLOAD_SETTLE)


def attachment(name="report.csv", body=None):
    """A route that answers with a download named `name`; its body tells where it came from."""
    def route(handler):
        content = body if body is not None else f"port {handler.server.server_port} {handler.path}".encode()
        disposition = (f'attachment; filename="{name}"' if name.isascii()
                       else "attachment; filename*=UTF-8''" + urllib.parse.quote(name))
        return 200, {"Content-Type": "text/csv", "Content-Disposition": disposition}, content
    return route


def wait_for_file(folder, name, timeout=15):
    path = os.path.join(folder, name)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.isfile(path) and os.path.getsize(path) > 0:
            return {}
        time.sleep(0.1)
    raise AssertionError(f"{name} was not saved; the folder holds {sorted(os.listdir(folder))}")


def folder_entries(folder):
    return sorted(name for name in os.listdir(folder) if name not in ("shell.stderr", "data", "config", "cache",
                                                                          "runtime", "tmp"))


# A frame of another origin that navigates away and back: every traversal loads its first
# entry again, which now answers with a download (no-store: a traversal would take it from
# the cache otherwise).
LOOP_FIRST = """<!doctype html><body><script>
onload = () => setTimeout(() => { location.href = "/loop-next"; }, 1000);
</script></body>"""
LOOP_NEXT = """<!doctype html><body><script>
setInterval(() => history.back(), 1500);
setTimeout(() => setInterval(() => history.forward(), 1500), 750);
</script></body>"""

FRAMES_CASE = """<script>
registerCases("downloads", [{ name: "a frame's own loads save nothing", timeout: 60000, run: async (t) => {
  const add = (tag, attribute, src) => { const e = document.createElement(tag); e[attribute] = src;
                                         if (tag !== "iframe") e.type = "text/html";
                                         document.body.appendChild(e); };
  add("iframe", "src", "%OTHER%/loop");
  await t.sleep(9000);
  const loops = (await t.harness("loopVisits")).visits;
  t.ok(loops >= 3, "the frame went back to its first entry again and again: " + loops);
  add("iframe", "src", "%OTHER%/attach?iframe");
  add("object", "data", "%OTHER%/attach?object");
  add("embed", "src", "%OTHER%/attach?embed");
  add("iframe", "src", "%OTHER%/go?to=/attach%3Firedirect");
  await t.sleep(3000);
  // The console's own download still saves, and takes the first free name.
  location.href = "/report.csv?top-level";
  await t.sleep(2000);  // the navigation that turns into a download stops the page's loads in flight
  await t.harness("downloaded", { name: "report.csv" });
} }]);
</script>""".replace("%OTHER%", OTHER_ORIGIN)

# A frame of another origin (the console's own site) that navigates the whole window, with no
# user action: to the console's export, to a look-alike on its own origin, to a look-alike
# on the console's origin; with the engine's default referrer and with none.
TOP_MOVER = """<!doctype html><meta name="referrer" content="%POLICY%"><body><script>
["%APP%/report.csv?frame-top", "/look-alike", "%APP%/admin/look-alike"].forEach((url, i) =>
  setTimeout(() => { top.location.href = url; }, 500 + i * 1000));
</script></body>"""
LOOK_ALIKE = """<!doctype html><script>
fetch("/harness", { method: "POST", body: JSON.stringify({ action: "replaced", args: { url: location.href } }) });
</script>"""

TOP_MOVER_CASE = """<script>
registerCases("downloads", [{ name: "a frame neither saves nor replaces the console by moving the window",
  timeout: 60000, run: async (t) => {
  window.marker = "console";
  for (const policy of ["strict-origin-when-cross-origin", "no-referrer"]) {
    const frame = document.createElement("iframe");
    frame.src = "%OTHER%/top-mover?" + policy;
    document.body.appendChild(frame);
    await t.sleep(4000);
  }
  t.eq(window.marker, "console", "the console stayed");
  // The console's own navigation to an attachment still saves.
  location.href = "/report.csv?top-level";
  await t.sleep(2000);
  await t.harness("downloaded", { name: "report.csv" });
} }]);
</script>""".replace("%OTHER%", OTHER_ORIGIN)

SANDBOXED = """<!doctype html><body><script>
const click = (href, name) => { const a = document.createElement("a"); a.href = href; a.download = name;
                                document.body.appendChild(a); a.click(); };
click("/report.csv?sandboxed-attribute", "report.csv");
click(URL.createObjectURL(new Blob(["sandboxed blob"])), "report.csv");
setTimeout(() => { location.href = "/report.csv?sandboxed-navigation"; }, 500);
setTimeout(() => { location.href = "/admin/after"; }, 4000);
</script></body>"""

AFTER_SANDBOXED = """<script>
registerCases("downloads", [{ name: "the console's next document saves again", run: async (t) => {
  location.href = "/report.csv?after";
  await t.sleep(2000);
  await t.harness("downloaded", { name: "report.csv" });
} }]);
</script>"""

LEAVE_FOR_SANDBOXED = """<script>
registerCases("downloads", [{ name: "leave", run: async (t) => { location.href = "/sandboxed/"; await t.sleep(60000); } }]);
</script>"""

PLANTED_CASE = """<script>
registerCases("downloads", [{ name: "links in the download folder are left alone", timeout: 60000, run: async (t) => {
  const click = (href, name) => { const a = document.createElement("a"); a.href = href; a.download = name;
                                  document.body.appendChild(a); a.click(); };
  click(URL.createObjectURL(new Blob(["made in the page"])), "export.csv");
  await t.harness("downloaded", { name: "export.csv" });
  click("/report.csv?attribute", "report.csv");
  await t.harness("downloaded", { name: "report (1).csv" });
  // A transfer that breaks off leaves nothing behind.
  click("/broken.csv", "broken.csv");
  await t.sleep(3000);
} }]);
</script>"""

# Names the engine could not write with its working suffix, and one over the file system's limit
# (network downloads: the engine writes those under a working name first).
LONG = "L" * 246 + ".csv"
WIDE = "管" * 100 + ".csv"
WIDE_SAVED = "管" * 83 + ".csv"  # cut at a character to fit 255 bytes
LONG_NAMES_CASE = """<script>
registerCases("downloads", [{ name: "long names are saved", timeout: 30000, run: async (t) => {
  const click = (href, name) => { const a = document.createElement("a"); a.href = href; a.download = name;
                                  document.body.appendChild(a); a.click(); };
  click("/long.csv", "");
  await t.harness("downloaded", { name: %LONG% });
  click("/wide.csv", "");
  await t.harness("downloaded", { name: %WIDE_SAVED% });
} }]);
</script>""".replace("%LONG%", json.dumps(LONG)).replace("%WIDE_SAVED%", json.dumps(WIDE_SAVED)).replace(
    "%WIDE%", json.dumps(WIDE))


class FramesAndFolder(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.downloads = self.home  # the engine's default without a download folder of the user's
        self.server.actions["downloaded"] = lambda name: wait_for_file(self.downloads, name)

    def read(self, name):
        with open(os.path.join(self.downloads, name), "rb") as f:
            return f.read().decode()

    def test_frames_of_other_origins_save_nothing(self):
        visits = []

        def loop(handler):
            visits.append(handler.headers.get("Referer"))
            if len(visits) == 1:
                return 200, {"Content-Type": "text/html", "Cache-Control": "no-store"}, LOOP_FIRST.encode()
            return attachment()(handler)

        self.server.routes["/attach"] = attachment()
        self.server.routes["/report.csv"] = attachment()
        self.server.routes["/go"] = lambda h: (302, {"Location": h.path.split("to=", 1)[1].replace("%3F", "?")}, b"")
        self.server.routes["/loop"] = loop
        self.server.page("/loop-next", LOOP_NEXT)
        self.server.actions["loopVisits"] = lambda: {"visits": len(visits) - 1}
        self.run_page_cases([], extra_head=FRAMES_CASE)

        def only_the_consoles_download():
            self.assertEqual(folder_entries(self.home), ["report.csv"])
            self.assertEqual(self.read("report.csv"), f"port {harness.APP_PORT} /report.csv?top-level")

        harness.holds_for(only_the_consoles_download, LATE_DOWNLOAD_SETTLE)

    def test_a_frame_cannot_move_the_window(self):
        replaced = []
        self.server.routes["/report.csv"] = attachment()
        self.server.routes["/top-mover"] = lambda h: (
            200, {"Content-Type": "text/html"},
            TOP_MOVER.replace("%POLICY%", h.path.split("?", 1)[1]).replace("%APP%", harness.APP_ORIGIN).encode())
        self.server.page("/look-alike", LOOK_ALIKE)
        self.server.page("/admin/look-alike", LOOK_ALIKE)
        self.server.actions["replaced"] = lambda url: replaced.append(url) or {}
        self.run_page_cases([], extra_head=TOP_MOVER_CASE)

        # Each move was made, with each referrer policy, and refused when its answer came.
        moves = sorted(path for _, path, _, _ in self.server.requests if "look-alike" in path or "frame-top" in path)
        self.assertEqual(moves, sorted(["/report.csv?frame-top", "/look-alike", "/admin/look-alike"] * 2))

        def only_the_consoles_download():
            self.assertEqual(replaced, [])
            self.assertEqual(folder_entries(self.home), ["report.csv"])
            self.assertEqual(self.read("report.csv"), f"port {harness.APP_PORT} /report.csv?top-level")

        harness.holds_for(only_the_consoles_download, LATE_DOWNLOAD_SETTLE)

    def test_a_console_document_its_server_sandboxes_saves_nothing(self):
        self.server.routes["/report.csv"] = attachment()
        self.server.routes["/sandboxed/"] = lambda h: (
            200, {"Content-Type": "text/html", "Content-Security-Policy": "sandbox allow-scripts allow-downloads"},
            SANDBOXED.encode())
        self.server.page("/admin/after", harness.console_page([], AFTER_SANDBOXED))
        self.run_page_cases([], extra_head=LEAVE_FOR_SANDBOXED)

        def only_the_next_documents_download():
            self.assertEqual(folder_entries(self.home), ["report.csv"])
            self.assertEqual(self.read("report.csv"), f"port {harness.APP_PORT} /report.csv?after")

        harness.holds_for(only_the_next_documents_download, LATE_DOWNLOAD_SETTLE)

    def test_links_planted_in_the_folder_are_not_followed(self):
        self.check_links_planted_in_the_folder_are_not_followed()

    def test_links_planted_in_a_folder_on_another_file_system_are_not_followed(self):
        # The finished file is copied there, into a file made new.
        self.downloads = os.path.join(self.home, "Downloads")
        os.mkdir(self.downloads)
        if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "tmpfs", self.downloads],
                                               capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", self.downloads], capture_output=True)
        use_download_folder(self.home, self.downloads)
        self.check_links_planted_in_the_folder_are_not_followed()

    def check_links_planted_in_the_folder_are_not_followed(self):
        outside = tempfile.mkdtemp(prefix="kestav-outside-")
        self.addCleanup(shutil.rmtree, outside, ignore_errors=True)
        # The engine's working name of the first download, the name itself of the second,
        # and the working name of the free name the second one gets.
        planted = {"export.csv.wkdownload": "a", "report.csv": "b", "report (1).csv.wkdownload": "c"}
        for link, target in planted.items():
            with open(os.path.join(outside, target), "w") as f:
                f.write(f"outside {target}")
            os.symlink(os.path.join(outside, target), os.path.join(self.downloads, link))

        def broken(handler):
            handler.send_response(200)
            handler.send_header("Content-Type", "text/csv")
            handler.send_header("Content-Length", "100000")
            handler.end_headers()
            handler.wfile.write(b"partial")
            handler.wfile.flush()
            handler.close_connection = True
            return None

        self.server.routes["/report.csv"] = attachment()
        self.server.routes["/broken.csv"] = broken
        self.run_page_cases([], extra_head=PLANTED_CASE)
        self.assertIn("/broken.csv", [path for _, path, _, _ in self.server.requests])

        def links_untouched_and_nothing_left_behind():
            for link, target in planted.items():
                with open(os.path.join(outside, target)) as f:
                    self.assertEqual(f.read(), f"outside {target}", link)
            for link, target in planted.items():
                self.assertEqual(os.readlink(os.path.join(self.downloads, link)), os.path.join(outside, target))
            self.assertEqual(folder_entries(self.downloads), sorted([*planted, "export.csv", "report (1).csv"]))
            self.assertEqual(self.read("export.csv"), "made in the page")
            self.assertEqual(self.read("report (1).csv"), f"port {harness.APP_PORT} /report.csv?attribute")
            self.assertEqual(os.listdir(WORKING_ROOT.format(home=self.home)), [])

        harness.holds_for(links_untouched_and_nothing_left_behind, LATE_DOWNLOAD_SETTLE)

    def test_long_names_are_saved(self):
        self.server.routes["/long.csv"] = attachment(LONG)
        self.server.routes["/wide.csv"] = attachment(WIDE)
        self.run_page_cases([], extra_head=LONG_NAMES_CASE)
        self.assertEqual(folder_entries(self.home), sorted([LONG, WIDE_SAVED]))
        self.assertEqual(self.read(LONG), f"port {harness.APP_PORT} /long.csv")
        self.assertEqual(self.read(WIDE_SAVED), f"port {harness.APP_PORT} /wide.csv")


# Where the test build of the shell (its profile folder below XDG_DATA_HOME) makes working folders.
WORKING_ROOT = "{home}/data/com.kestav.dev/downloads"

# The console starts one download that the server holds half-sent.
STALLED_DOWNLOAD = """<!doctype html><body>stalled download<script>
addEventListener("load", () => setTimeout(() => { location.href = "/stalled.csv"; }, 300));
</script></body>"""


def make_folder(path, mode=0o700, files=None, owner=None):
    os.mkdir(path)
    for name, content in (files or {}).items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(content)
    if owner is not None:
        os.chown(path, owner, owner)
    os.chmod(path, mode)
    return path


class StalledDownload(ShellTestCase):
    """The console starts a download whose body the server holds back until the test lets it go."""

    def setUp(self):
        super().setUp()
        self.stall_released = threading.Event()
        self.addCleanup(self.stall_released.set)

        def stalled(handler):
            handler.send_response(200)
            handler.send_header("Content-Type", "text/csv")
            handler.send_header("Content-Disposition", 'attachment; filename="stalled.csv"')
            handler.send_header("Content-Length", "200000")
            handler.end_headers()
            handler.wfile.write(b"x" * 4096)
            handler.wfile.flush()
            self.stall_released.wait(60)
            handler.close_connection = True
            return None

        self.server.routes["/stalled.csv"] = stalled
        self.server.page("/admin/", STALLED_DOWNLOAD)

    def working_folders(self):
        """The engine's working folders wherever a shell makes them, with what each holds."""
        found = {}
        for folder in (self.home, WORKING_ROOT.format(home=self.home)):
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                path = os.path.join(folder, name)
                if name.startswith(".kestav-download-") and not os.path.islink(path) and os.path.isdir(path):
                    found[path] = sorted(os.listdir(path))
        return found


class LeftBehind(StalledDownload):
    """A shell killed mid-download leaves the folder its engine wrote into; the next start
    removes such folders, and only such: nothing that merely looks like one."""

    def test_a_killed_shells_folders_go_at_the_next_start_and_look_alikes_stay(self):
        outside = tempfile.mkdtemp(prefix="kestav-outside-")
        self.addCleanup(shutil.rmtree, outside, ignore_errors=True)
        victim = make_folder(os.path.join(outside, "victim"), files={"download.wkdownload": b"victim's"})
        with open(os.path.join(outside, "victim-file"), "w") as f:
            f.write("victim's file")
        # Where this shell makes its working folders, and where earlier ones made them.
        places = [WORKING_ROOT.format(home=self.home), self.home]
        os.makedirs(places[0], mode=0o700)

        def plant_both_killed():
            """A shell and its engine both killed: the engine's empty destination and its part file."""
            return [make_folder(os.path.join(place, ".kestav-download-Killed"),
                                files={"download": b"", "download.wkdownload": b"half"}) for place in places]

        both_killed = plant_both_killed()
        look_alikes, links = {}, []
        for place in places:
            def plant(what, name, **how):
                look_alikes[f"{what} in {place}"] = make_folder(os.path.join(place, ".kestav-download-" + name), **how)
            plant("another file", "Notes1", files={"notes.txt": b"the user's"})
            plant("a finished download", "Finish", files={"download": b"all of it"})
            plant("mode 0755", "Mode75", mode=0o755)
            plant("a name too short", "Short")
            plant("a name too long", "Longer1")
            plant("not a letter or digit", "ab_cd1")
            plant("a linked part file", "Linked")
            os.symlink(os.path.join(outside, "victim-file"), os.path.join(place, ".kestav-download-Linked",
                                                                          "download.wkdownload"))
            if os.geteuid() == 0:
                plant("another owner", "Owner1", owner=65534)
            links.append(os.path.join(place, ".kestav-download-Link01"))
            os.symlink(victim, links[-1])

        planted = set(self.working_folders())
        first = self.start_shell()
        first.main_window()
        working = harness.wait_for(
            lambda: [path for path, entries in self.working_folders().items() if "download.wkdownload" in entries
                     and path not in planted], what="the engine writing the stalled download")
        self.assertEqual(len(working), 1, working)
        harness.wait_for(lambda: not any(map(os.path.exists, both_killed)),
                         what="the first shell clearing what was left")
        # A second shell starting meanwhile leaves the running download's folder alone.
        both_killed = plant_both_killed()
        second = self.start_shell()
        harness.wait_for(lambda: not any(map(os.path.exists, both_killed)),
                         what="the second shell clearing what was left")
        self.assertIn("download.wkdownload", self.working_folders()[working[0]])
        second.stop()
        first.process.send_signal(signal.SIGKILL)
        first.process.wait()
        self.assertIn(working[0], self.working_folders(), "the killed shell left its working folder")

        self.start_shell().main_window()
        harness.wait_for(lambda: not os.path.exists(working[0]),
                         what="the next start clearing the killed shell's folder")

        def look_alikes_stay():
            for what, path in look_alikes.items():
                self.assertTrue(os.path.isdir(path) and not os.path.islink(path), what)
                if what.startswith("another file"):
                    self.assertEqual(os.listdir(path), ["notes.txt"])
                if what.startswith("a finished download"):
                    with open(os.path.join(path, "download")) as f:
                        self.assertEqual(f.read(), "all of it")
            for link in links:
                self.assertEqual(os.readlink(link), victim)
            with open(os.path.join(victim, "download.wkdownload")) as f:
                self.assertEqual(f.read(), "victim's")
            with open(os.path.join(outside, "victim-file")) as f:
                self.assertEqual(f.read(), "victim's file")

        harness.holds_for(look_alikes_stay, LATE_DOWNLOAD_SETTLE)


def swap_working_folders(folder, victim):
    """Another local user who may write the download folder: whenever a working folder of the
    shell shows up there, it is renamed away and its name made a link to the victim's folder."""
    moved = 0
    while True:
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if name.startswith(".kestav-download-") and not os.path.islink(path):
                try:
                    os.rename(path, os.path.join(folder, f".moved-{moved}"))
                    os.symlink(victim, path)
                    moved += 1
                except OSError:
                    pass
        time.sleep(0.002)


REFUSED = "the download is not saved: others may rename what is in "


def use_download_folder(home, folder):
    """Makes `folder` the user's download folder (the XDG user directories' file)."""
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
        f.write(f'XDG_DOWNLOAD_DIR="{folder}"\n')


def start_as_another_user(work, *args):
    """Runs `work(*args)` in a child process as nobody when the test may (it runs as root in
    CI); returns a function that ends it."""
    pid = os.fork()
    if pid == 0:
        try:
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
            work(*args)
        finally:
            os._exit(0)

    def end():
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    return end


# The download folder's mode for each download, and whether the download is saved.
FOLDER_MODES = [("0777", False), ("0770", False), ("1777", True), ("0755", True)]
FOLDER_MODES_CASE = """<script>
registerCases("downloads", [{ name: "a download folder others may rename in is refused", timeout: 60000,
  run: async (t) => {
  for (const [mode, saved] of %MODES%) {
    await t.harness("folderMode", { mode });
    const a = document.createElement("a");
    a.href = "/named.csv?" + mode;
    a.download = "";
    document.body.appendChild(a);
    a.click();
    await t.harness("outcome", { name: "report-" + mode + ".csv", saved });
  }
  t.eq(await window.__HOST__.app.getVersion(), "0.0.1", "the console goes on");
} }]);
</script>""".replace("%MODES%", json.dumps(FOLDER_MODES))


class AnotherLocalUser(StalledDownload):
    """A download folder that others may write without the sticky bit: another local user
    can rename whatever the shell puts there and put a link in its place."""

    def setUp(self):
        super().setUp()
        self.outside = tempfile.mkdtemp(prefix="kestav-shared-")
        self.addCleanup(shutil.rmtree, self.outside, ignore_errors=True)
        os.chmod(self.outside, 0o755)
        self.shared = os.path.join(self.outside, "downloads")
        os.mkdir(self.shared)
        os.chmod(self.shared, 0o777)
        use_download_folder(self.home, self.shared)

    def test_swapping_the_working_folder_for_a_link_reaches_nothing(self):
        victim = make_folder(os.path.join(self.home, "private"), files={"download": b"the victim's file"})
        self.addCleanup(start_as_another_user(swap_working_folders, self.shared, victim))
        shell = self.start_shell()
        shell.main_window()
        harness.wait_for(lambda: any(name.startswith(".moved-") for name in os.listdir(self.shared))
                         or REFUSED in shell.error_output(), what="the download to be swapped or refused")
        self.stall_released.set()

        def victim_untouched():
            self.assertEqual(os.listdir(victim), ["download"])
            with open(os.path.join(victim, "download")) as f:
                self.assertEqual(f.read(), "the victim's file")

        harness.holds_for(victim_untouched, 3)
        self.assertIn(REFUSED + self.shared, shell.error_output())
        self.assertEqual(os.listdir(self.shared), [])

    def test_the_engine_works_only_where_no_one_else_can_change_the_way(self):
        # The profile folder below a folder anyone may rename in.
        opened_up = os.path.join(self.outside, "opened-up")
        os.makedirs(os.path.join(opened_up, "data"))
        os.chmod(opened_up, 0o777)
        downloads = make_folder(os.path.join(self.home, "Downloads"), mode=0o755)
        use_download_folder(self.home, downloads)
        shell = self.start_shell(env={"XDG_DATA_HOME": os.path.join(opened_up, "data")})
        shell.main_window()
        harness.wait_for(lambda: f"the download is not saved: {opened_up} can be changed by other users"
                         in shell.error_output(), what="the refusal")
        self.stall_released.set()
        root = os.path.join(opened_up, "data", "com.kestav.dev", "downloads")

        def nothing_saved_nor_begun():
            self.assertEqual(os.listdir(downloads), [])
            self.assertEqual(os.listdir(root) if os.path.isdir(root) else [], [])

        harness.holds_for(nothing_saved_nor_begun, LATE_DOWNLOAD_SETTLE)

    def test_a_download_folder_others_may_rename_in_is_refused(self):
        def named(handler):
            mode = handler.path.split("?", 1)[1]
            return attachment(f"report-{mode}.csv")(handler)

        def outcome(name, saved):
            if saved:
                return wait_for_file(self.shared, name)
            harness.wait_for(lambda: self.shells[-1].error_output().count(REFUSED + self.shared) == self.refusals + 1,
                             what="the refusal")
            self.refusals += 1
            self.assertNotIn(name, os.listdir(self.shared))
            return {}

        self.refusals = 0
        self.server.routes["/named.csv"] = named
        self.server.actions["folderMode"] = lambda mode: os.chmod(self.shared, int(mode, 8)) or {}
        self.server.actions["outcome"] = outcome
        self.run_page_cases([], extra_head=FOLDER_MODES_CASE)
        self.assertEqual(sorted(os.listdir(self.shared)), ["report-0755.csv", "report-1777.csv"])
        self.assertEqual(os.listdir(WORKING_ROOT.format(home=self.home)), [])


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
