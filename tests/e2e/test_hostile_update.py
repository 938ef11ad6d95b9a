"""Self-update against hostile and broken update servers (real loopback servers):
answers that never end, lie about their length, stall, bomb or redirect where they
should not, bad certificates, and signed archives whose entries try to leave their
folder. Every run ends with its error text (or the documented behaviour), the shell
keeps serving its page, and nothing of a download reaches the disk unverified."""
import contextlib
import io
import json
import os
import platform
import queue
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

import harness
from harness import APP_ORIGIN, Server
from update_support import ENDPOINT, INSTALL_TITLE, RELEASE, RESTART_TITLE, UpdateTestCase, release_archive, sign

NOT_FOUND = "Could not fetch a valid release JSON from the remote"
TOO_LARGE = "Host API error: the response body is larger than 1048576 bytes"
PLATFORM_KEY = f"linux-{platform.machine()}"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
TEST_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "http_test_server.py")
TLS_PORTS = {"trusted": 47813, "wrong-host": 47814, "self-signed": 47815, "expired": 47816}
CERTS = None  # the test CA and identities, when the CA could be trusted


def setUpModule():
    """Trusts a test CA in this process's private mount namespace: a bundle of the system's
    certificates and the test CA is mounted over the system bundle."""
    global CERTS
    if os.environ.get("KESTAV_E2E_NETNS") != "1" or not os.path.isfile(SYSTEM_BUNDLE):
        return
    folder = tempfile.mkdtemp(prefix="kestav-certs-")
    subprocess.run([sys.executable, TEST_SERVER, "make-certs", folder], check=True)
    bundle = os.path.join(folder, "bundle.pem")
    with open(bundle, "wb") as out:
        for part in (SYSTEM_BUNDLE, os.path.join(folder, "ca.pem")):
            with open(part, "rb") as f:
                out.write(f.read() + b"\n")
    subprocess.run(["mount", "--bind", bundle, SYSTEM_BUNDLE], check=True)
    CERTS = folder


def tearDownModule():
    if CERTS:
        subprocess.run(["umount", SYSTEM_BUNDLE], check=False)
        shutil.rmtree(CERTS, ignore_errors=True)


# Asks for seventy update checks, one after another, then asks the bridge for the version.
MANY_CHECKS_PAGE = """<!doctype html><meta charset="utf-8"><title>update e2e</title>
<script>
(async () => {
  const tell = (action, args) => fetch("/harness", { method: "POST", body: JSON.stringify({ action, args }) });
  try {
    await window.__HOST__.event.listen("host://update-status", (event) => tell("status", { event }));
    await tell("listening", {});
    for (let i = 0; i < 70; i++) await window.__HOST__.event.emit("host://update");
    tell("alive", { version: await window.__HOST__.app.getVersion() });
  } catch (error) {
    tell("pageError", { text: String((error && error.message) || error) });
  }
})();
</script>"""
TOO_MANY_CHECKS = "Host API error: 64 update checks are already running"
UPDATE_THREADS = 4


def manifest(url="https://updates.invalid/r.zip", signature="c2ln", **fields):
    body = {"version": "0.0.2", "platforms": {PLATFORM_KEY: {"url": url, "signature": signature}}}
    body.update(fields)
    return body


def json_answer(value):
    return 200, {"Content-Type": "application/json"}, json.dumps(value).encode()


def raw_head(handler, fields, status="200 OK"):
    """Writes a status line and headers by hand; the connection closes after this answer."""
    handler.close_connection = True
    lines = [f"HTTP/1.1 {status}", *(f"{name}: {value}" for name, value in fields), "Connection: close", "", ""]
    handler.wfile.write("\r\n".join(lines).encode())
    handler.wfile.flush()


def raw_answer(handler, fields, body):
    """raw_head, then `body` as it is, whatever the headers declared."""
    raw_head(handler, fields)
    handler.wfile.write(body)


def zip_with_sizes(name, content, declared_size):
    """A stored ZIP entry whose local and central headers declare `declared_size` bytes."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr(name, content)
    data = bytearray(buffer.getvalue())
    size = declared_size.to_bytes(4, "little")
    data[22:26] = size  # local header: uncompressed size
    central = data.rindex(b"PK\x01\x02")
    data[central + 24:central + 28] = size  # central directory: uncompressed size
    return bytes(data)


def zeros_archive(entries, size):
    """`entries` entries of `size` zero bytes each, deflated (about 1 MB per GiB)."""
    buffer = io.BytesIO()
    chunk = bytes(1 << 20)
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for i in range(entries):
            with archive.open(f"zeros{i}.bin", "w") as entry:
                for _ in range(size // len(chunk)):
                    entry.write(chunk)
    return buffer.getvalue()


def bytes_below(folder):
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, files in os.walk(folder) for name in files)


def zip_with_link(name, target, more=()):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        link = zipfile.ZipInfo(name)
        link.create_system = 3  # Unix: the mode below counts
        link.external_attr = (stat.S_IFLNK | 0o777) << 16
        archive.writestr(link, target)
        for entry, content in more:
            archive.writestr(entry, content)
    return buffer.getvalue()


class HostileUpdateServer(UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.stop = threading.Event()  # ends every endless or stalling answer
        self.addCleanup(self.stop.set)
        self.tmp = os.path.join(self.home, "tmp")

    # ---- helpers ----

    def assert_serving(self, shell):
        """The page got the shell's version after the status event, and the shell lives."""
        self.assertEqual(self.alive.get(timeout=15), "0.0.1", self.page_errors)
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def assert_nothing_written(self):
        self.assertEqual(os.listdir(self.tmp), [], "a download reached the disk")
        self.assert_unchanged()

    def check_fails(self, answer, raw=False, emits=0, timeout=30):
        """Runs the start-up check (and `emits` more) against `answer`; the error texts."""
        self.serve_endpoint(answer, raw=raw)
        self.serve_page(emit_update=emits)
        shell = self.start()
        events = self.status_events(1 + emits, timeout=timeout)
        for event in events:
            self.assertEqual(event["payload"]["status"], "ERROR", event)
        self.assert_serving(shell)
        self.assertEqual(self.dialogs(INSTALL_TITLE), [])
        return [event["payload"]["error"] for event in events]

    def download_fails(self, url, signature="c2ln", timeout=60):
        """Offers a release at `url`, accepts it; the error text of the run."""
        self.offer(url, signature)
        self.serve_page()
        shell = self.start()
        self.answer(INSTALL_TITLE, "Return")
        [event] = self.status_events(1, timeout=timeout)
        self.assertEqual(event["payload"]["status"], "ERROR", event)
        self.assert_serving(shell)
        self.assertEqual(self.dialogs(RESTART_TITLE), [])
        return event["payload"]["error"]

    def tls_server(self, identity):
        if not CERTS:
            self.skipTest("the test CA cannot be trusted here (needs root and a private mount namespace)")
        server = Server(ports=(TLS_PORTS[identity],),
                        tls=(os.path.join(CERTS, identity + ".pem"), os.path.join(CERTS, identity + ".key")))
        self.addCleanup(server.close)
        return server, f"https://127.0.0.1:{TLS_PORTS[identity]}"

    # ---- the check ----

    def test_endless_chunked_check_answer_ends_with_an_error(self):
        sent = []

        def endless(handler):
            raw_head(handler, [("Content-Type", "application/json"), ("Transfer-Encoding", "chunked")])
            piece = b"0," * 32768
            handler.wfile.write(b"1\r\n[\r\n")
            total = 0
            try:
                while not self.stop.is_set() and total < (4 << 30):
                    handler.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    total += len(piece)
            except OSError:
                pass
            sent.append(total)

        self.assertEqual(self.check_fails(endless, raw=True), [TOO_LARGE])
        self.assertLess(sent[0], 64 << 20, "the shell kept reading")

    def test_fifty_megabyte_manifest_ends_with_an_error(self):
        body = json.dumps(manifest(notes="n" * (50 << 20))).encode()
        self.assertEqual(self.check_fails(lambda: (200, {"Content-Type": "application/json"}, body)), [TOO_LARGE])

    def test_broken_and_lying_check_answers(self):
        # Three checks: a body cut short of its length, a length shorter than the body
        # (the rest is never read: the JSON breaks off), a redirect loop.
        answers = iter([
            lambda h: raw_answer(h, [("Content-Length", "5000")], b'{"version": "0.0.2"'),
            lambda h: raw_answer(h, [("Content-Length", "12")], json.dumps(manifest()).encode()),
            lambda h: raw_head(h, [("Location", h.path)], status="302 Found"),
        ])
        lock = threading.Lock()

        def next_answer(handler):
            with lock:
                answer = next(answers)
            answer(handler)

        errors = self.check_fails(next_answer, raw=True, emits=2)
        self.assertEqual(sorted(e.startswith("Host API error: ") for e in errors), [False, True, True], errors)
        self.assertIn(NOT_FOUND, errors)

    def test_redirects_to_non_web_schemes_are_not_followed(self):
        targets = iter(["file:///etc/passwd", "ftp://127.0.0.1/m.json", "data:application/json,{}",
                        "gopher://127.0.0.1/"])
        lock = threading.Lock()

        def redirect(handler):
            with lock:
                target = next(targets)
            raw_head(handler, [("Location", target), ("Content-Length", "0")], status="302 Found")

        self.assertEqual(self.check_fails(redirect, raw=True, emits=3), [NOT_FOUND] * 4)

    def test_deeply_nested_json_is_refused_before_it_is_used(self):
        # Nesting beyond 128 levels ends reading the answer, wherever it is: values that
        # deep would exhaust a thread's stack once copied or printed.
        prefix = json.dumps(manifest())[:-1] + ', "extra": '
        body = (prefix + "[" * 200_000 + "]" * 200_000 + "}").encode()
        self.assertEqual(self.check_fails(lambda: (200, {"Content-Type": "application/json"}, body)),
                         [f"Host API error: recursion limit exceeded at line 1 column {len(prefix) + 128}"])

    def test_silent_server_ends_after_the_read_time_out_and_a_trickle_stalls_the_check(self):
        # The start-up check meets a server that accepts and never answers, the page's
        # check one that sends a byte a second: the first ends after the client's read
        # time-out, the second has no time limit at all.
        order = []
        lock = threading.Lock()
        trickled = []

        def stall(handler):
            with lock:
                order.append(len(order))
                mine = order[-1]
            if mine == 0:
                self.stop.wait(120)
                return
            raw_head(handler, [("Content-Type", "application/json"), ("Content-Length", "1000000")])
            try:
                while not self.stop.wait(1):
                    handler.wfile.write(b" ")
                    handler.wfile.flush()
                    trickled.append(time.monotonic())
            except OSError:
                pass

        self.serve_endpoint(stall, raw=True)
        self.serve_page(emit_update=1)
        started = time.monotonic()
        shell = self.start()
        [event] = self.status_events(1, timeout=60)
        waited = time.monotonic() - started
        self.assertEqual(event["payload"], {"status": "ERROR", "error": NOT_FOUND})
        self.assertGreater(waited, 28)
        self.assert_serving(shell)
        # Well past the read time-out the trickling check is still running.
        self.assert_no_status_event(wait=4)
        self.assertGreater(len(trickled), 30)
        self.assertLess(time.monotonic() - trickled[-1], 2.5, "the trickle connection was closed")
        print(f"\nsilent server: check failed after {waited:.1f} s; trickle still open after "
              f"{trickled[-1] - trickled[0]:.0f} s ({len(trickled)} bytes)", file=sys.stderr)

    def test_libcurl_older_than_its_options_is_refused(self):
        # Before 7.85.0 libcurl did not know the protocol lists that keep requests on
        # http(s): with such a library every scheme it knows would be fetched, gopher to a
        # loopback service among them. The shell refuses it when it is loaded: the check
        # fails as an unreachable server does, and the service never hears from it.
        old_curl = os.environ.get("KESTAV_E2E_OLD_CURL")
        if not old_curl:
            self.skipTest("KESTAV_E2E_OLD_CURL does not name the libcurl 7.84.0 stand-in")
        service = socket.socket()
        self.addCleanup(service.close)
        service.bind(("127.0.0.1", 0))
        service.listen(4)
        self.offer(f"gopher://127.0.0.1:{service.getsockname()[1]}/1secret", sign(b"x"))
        # The start-up check may end before the page listens: the page asks for one more.
        self.serve_page(emit_update=1)
        shell = self.start(wrapper=["env", f"LD_LIBRARY_PATH={old_curl}"])
        deadline = time.monotonic() + 30
        while self.statuses.empty() and time.monotonic() < deadline:
            if self.dialogs(INSTALL_TITLE):  # the library was taken: let the download try its address
                self.answer(INSTALL_TITLE, "Return")
            time.sleep(0.2)
        [event] = self.status_events(1, timeout=60)
        self.assertEqual(event["payload"], {"status": "ERROR", "error": NOT_FOUND})
        self.assertEqual(select.select([service], [], [], 0)[0], [], "the gopher service was reached")
        with open(f"/proc/{shell.process.pid}/maps") as maps:
            self.assertIn(os.path.join(old_curl, "libcurl.so.4"), maps.read(), "the stand-in was not loaded")
        self.assert_serving(shell)

    def test_checks_that_trickle_for_ever_leave_the_bridge_serving(self):
        # Every check gets a byte every two seconds (within the read time-out) and never
        # ends, so each run keeps its thread for as long as the server likes. The start-up
        # run and the page's seventy: more than there are threads for the page's requests.
        def trickle(handler):
            raw_head(handler, [("Content-Type", "application/json"), ("Content-Length", "1000000")])
            try:
                while not self.stop.wait(2):
                    handler.wfile.write(b" ")
                    handler.wfile.flush()
            except OSError:
                pass

        self.serve_endpoint(trickle, raw=True)
        self.server.page("/admin/", MANY_CHECKS_PAGE)
        shell = self.start()
        try:
            version = self.alive.get(timeout=120)
        except queue.Empty:
            self.fail(f"the bridge stopped answering; page errors: {self.page_errors}; "
                      f"{len(self.requests_for(ENDPOINT))} checks reached the server")
        self.assertEqual(version, "0.0.1")
        # A few checks trickle on the update threads and the rest wait for one, up to
        # 64 in all; the seven requests beyond that were refused at once.
        self.assertEqual([e["payload"] for e in self.status_events(7)],
                         [{"status": "ERROR", "error": TOO_MANY_CHECKS}] * 7)
        deadline = time.monotonic() + 30
        while len(self.requests_for(ENDPOINT)) < UPDATE_THREADS and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(self.requests_for(ENDPOINT)), UPDATE_THREADS)
        self.assertIsNone(shell.process.poll(), shell.error_output())

    # ---- the download ----

    def test_missing_archive_is_a_network_error(self):
        self.assertEqual(self.download_fails(APP_ORIGIN + "/missing.zip"),
                         "Network error: Download request failed with status: 404 Not Found")
        self.assert_nothing_written()

    def test_cut_download_is_a_read_error(self):
        self.server.routes["/cut.zip"] = lambda h: raw_answer(h, [("Content-Length", "100000")], b"PK" + bytes(998))
        error = self.download_fails(APP_ORIGIN + "/cut.zip")
        self.assertTrue(error.startswith("`") and error.endswith("`") and len(error) > 2, error)
        self.assert_nothing_written()

    def test_short_content_length_cuts_the_archive_and_the_signature_catches_it(self):
        archive = release_archive({"notes/readme.txt": b"x" * 5000})
        self.server.routes["/short.zip"] = lambda h: raw_answer(h, [("Content-Length", "100")], archive)
        self.assertEqual(self.download_fails(APP_ORIGIN + "/short.zip", sign(archive)),
                         "Verify signature error: InvalidSignature")
        self.assert_nothing_written()

    def test_download_redirect_loop_ends_after_five(self):
        self.server.routes["/loop.zip"] = lambda h: raw_head(h, [("Location", "/loop.zip")], status="302 Found")
        self.assertEqual(self.download_fails(APP_ORIGIN + "/loop.zip"),
                         "Host API error: Network Error: Maximum (5) redirects followed")
        self.assert_nothing_written()

    def test_download_redirect_to_a_file_url_is_refused(self):
        self.server.routes["/to-file.zip"] = lambda h: raw_head(h, [("Location", "file:///etc/passwd")],
                                                                status="302 Found")
        error = self.download_fails(APP_ORIGIN + "/to-file.zip")
        self.assertTrue(error.startswith("Host API error: Network Error: "), error)
        self.assertIn("file", error)
        self.assert_nothing_written()

    # ---- TLS ----

    def test_trusted_certificate_downloads(self):
        # The control case: with the test CA trusted the same download works, so the
        # certificate failures below are about the certificates.
        tls, origin = self.tls_server("trusted")
        archive = release_archive({"notes/readme.txt": b"over TLS"})
        tls.routes[RELEASE] = lambda h: (200, {"Content-Type": "application/zip"}, archive)
        self.offer(origin + RELEASE, sign(archive))
        self.serve_page()
        shell = self.start()
        self.answer(INSTALL_TITLE, "Return")
        self.answer(RESTART_TITLE, "Escape")
        self.assert_no_status_event()
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def test_https_download_never_goes_on_in_clear_text(self):
        # Locations that URL parsers read differently (two of them, the plain one first;
        # characters or escapes some parsers reject; one slash after the scheme): whatever
        # the client makes of them, the signed archive is never fetched over http.
        tls, origin = self.tls_server("trusted")
        archive = release_archive({"notes/readme.txt": b"fetched in clear text"})
        self.server.routes[RELEASE] = lambda h: (200, {"Content-Type": "application/zip"}, archive)
        plain = APP_ORIGIN + RELEASE
        cases = {
            "two-locations": [plain, origin + "/elsewhere.zip"],
            "bracket-in-fragment": [plain + "#["],
            "bracket-in-query": [plain + "?[x]"],
            "bad-escape": [plain + "?%zz"],
            "one-slash": [plain.replace("http://", "http:/")],
        }
        for name, locations in cases.items():
            with self.subTest(name), self.fresh_run():
                tls.routes[f"/{name}.zip"] = lambda h, locations=locations: raw_head(
                    h, [("Location", location) for location in locations] + [("Content-Length", "0")],
                    status="302 Found")
                self.offer(origin + f"/{name}.zip", sign(archive))
                self.serve_page()
                shell = self.start()
                self.answer(INSTALL_TITLE, "Return")
                [event] = self.status_events(1, timeout=30)
                self.assertEqual(event["payload"]["status"], "ERROR", event)
                self.assertTrue(event["payload"]["error"].startswith(
                    f"Network error: refused to follow a redirect from https to http ({plain}"), event)
                self.assert_serving(shell)
                self.assertEqual([r for r in self.server.requests if r[1].split("?")[0] == RELEASE], [])
                self.assertEqual(self.dialogs(RESTART_TITLE), [])
                self.assert_nothing_written()

    def test_bad_certificates_are_refused(self):
        for identity, detail in [("expired", "expired"), ("wrong-host", "127.0.0.1"),
                                 ("self-signed", "self-signed")]:
            with self.subTest(identity):
                tls, origin = self.tls_server(identity)
                tls.routes[RELEASE] = lambda h: (200, {}, b"never fetched")
                error = self.download_fails(origin + RELEASE)
                self.assertTrue(error.startswith("Host API error: Network Error: "), error)
                self.assertIn(detail, error)
                self.assertEqual([r for r in tls.requests if r[1] == RELEASE], [])
                self.assert_nothing_written()
                self.restart_run()

    # ---- signed archives with hostile entries ----

    def test_archive_entries_never_leave_the_extraction_folder(self):
        outside = f"/tmp/kestav-e2e-outside-{os.getpid()}"
        cases = [
            ("dot-dot", release_archive({"ok.txt": b"1", "../evil": b"x"}), "../evil"),
            ("absolute", release_archive({outside: b"x"}), outside),
            ("drive", release_archive({"C:/evil": b"x"}), "C:/evil"),
            ("backslash", release_archive({"..\\evil": b"x"}), "..\\evil"),
        ]
        for name, archive, entry in cases:
            with self.subTest(name):
                self.serve_archive(name, archive)
                error = self.download_fails(APP_ORIGIN + f"/{name}.zip", sign(archive))
                self.assertEqual(error, f'Host API error: Invalid file name in archive: "{entry}"')
                self.assertFalse(os.path.exists(outside))
                self.assertFalse(os.path.exists(os.path.join(self.home, "evil")))
                self.assertEqual([f for f in os.listdir(self.tmp) if not f.startswith(".tmp")], [])
                self.restart_run()

    def test_link_entries_are_unpacked_as_plain_files(self):
        # A link to / followed by a file "through" it: the link is written as a file
        # holding its target, so the second entry cannot go anywhere.
        archive = zip_with_link("link", "/", [("link/etc-evil", b"x")])
        self.serve_archive("link", archive)
        error = self.download_fails(APP_ORIGIN + "/link.zip", sign(archive))
        self.assertTrue(error.startswith("Host API error: "), error)
        self.assertFalse(os.path.exists("/etc-evil"))
        [folder] = os.listdir(self.tmp)
        link = os.path.join(self.tmp, folder, "link")
        self.assertTrue(stat.S_ISREG(os.lstat(link).st_mode))
        with open(link, "rb") as f:
            self.assertEqual(f.read(), b"/")

    def test_huge_declared_entry_size(self):
        archive = zip_with_sizes("big.bin", b"small", 0xFFFFFFF0)
        self.serve_archive("big", archive)
        error = self.download_fails(APP_ORIGIN + "/big.zip", sign(archive))
        self.assertTrue(error.startswith("Host API error: "), error)
        for root, _, files in os.walk(self.tmp):
            for name in files:
                self.assertLess(os.path.getsize(os.path.join(root, name)), 1 << 20)

    def test_archive_unpacking_past_two_gigabytes_is_refused(self):
        # 2.25 GiB of zeros in a signed archive of some 2 MB.
        archive = zeros_archive(3, 768 << 20)
        self.serve_archive("bomb", archive)
        error = self.download_fails(APP_ORIGIN + "/bomb.zip", sign(archive), timeout=240)
        self.assertEqual(error, "Host API error: Archive unpacks to more than 2147483648 bytes")
        self.assertLessEqual(bytes_below(self.tmp), 2 << 30)
        self.assert_unchanged()

    def test_archive_with_more_than_ten_thousand_entries_is_refused(self):
        archive = release_archive({f"entry{i}": b"" for i in range(10_001)})
        self.serve_archive("many", archive)
        error = self.download_fails(APP_ORIGIN + "/many.zip", sign(archive))
        self.assertEqual(error, "Host API error: Archive has more than 10000 entries")
        [folder] = os.listdir(self.tmp)
        self.assertEqual(os.listdir(os.path.join(self.tmp, folder)), [], "entries were written")
        self.assert_unchanged()

    def serve_archive(self, name, archive):
        self.server.routes[f"/{name}.zip"] = lambda h: (200, {"Content-Type": "application/zip"}, archive)

    @contextlib.contextmanager
    def fresh_run(self):
        """The next case starts afresh even when this one fails."""
        try:
            yield
        finally:
            self.restart_run()

    def restart_run(self):
        self.stop_shells()
        self.listening.clear()
        shutil.rmtree(self.tmp)
        os.makedirs(self.tmp)


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
