"""Self-update in the real shell: the check at start-up and on the page's request,
the install and restart questions, installation in place and the status events
that reach the page."""
import json
import os
import platform
import queue
import stat
import struct
import subprocess
import sys
import threading
import time
import unittest
import zlib

import harness
from harness import APP_ORIGIN
from update_support import (ENDPOINT, EXECUTABLE, INSTALL_TITLE, MODE, RELEASE, RESTART_TITLE, UpdateTestCase,
                            release_archive, sign)

# A loopback HTTP(S) server configured per route, and the CA bundle the shell's HTTP client reads.
ROUTE_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "http_test_server.py")
SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

# Asks for forty more update checks; once every check has ended in an install question
# (one on screen, the others waiting their turn), asks the bridge for something else.
MANY_CHECKS_PAGE = """<!doctype html><meta charset="utf-8"><title>update e2e</title>
<script>
(async () => {
  const tell = (action, args) => fetch("/harness", { method: "POST", body: JSON.stringify({ action, args }) });
  await tell("listening", {});
  for (let i = 0; i < 40; i++) window.__HOST__.event.emit("host://update");
  await tell("questionsOpen", {});
  tell("served", { version: await window.__HOST__.app.getVersion() });
})();
</script>"""

# Fills the queue with the page's own questions (one on screen, 10,000 waiting, the rest
# refused at once: they reach the queue in no fixed order), then lets the start-up check
# answer; once told, leaves for another document, so that its questions are dropped when
# their turn comes.
FLOODED_PAGE = """<!doctype html><meta charset="utf-8"><title>update e2e</title>
<script>
(async () => {
  const tell = (action, args) => fetch("/harness", { method: "POST", body: JSON.stringify({ action, args }) });
  let refused = 0;
  for (let i = 0; i < 10002; i++) {
    window.__HOST__.dialog.ask("Question " + i, { title: "Flood" }).then((yes) => { refused += !yes; });
  }
  for (let waited = 0; refused === 0 && waited < 60000; waited += 50) await new Promise((r) => setTimeout(r, 50));
  await tell("listening", { refused });
  await tell("leave", {});
  location.href = "/admin/after/";
})();
</script>"""
ARRIVED_PAGE = """<!doctype html><meta charset="utf-8"><title>update e2e</title>
<script>
window.__HOST__.app.getVersion().then((version) => fetch("/harness", { method: "POST",
  body: JSON.stringify({ action: "arrived", args: { version } }) }));
</script>"""


def gzip_bomb(mebibytes):
    """A gzip body of some 1 KB per MiB that decodes to `mebibytes` MiB of zeros: after a
    full flush the compressor starts afresh, so one compressed MiB repeats."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(1 << 20)
    block = compressor.compress(zeros) + compressor.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(mebibytes):
        crc = zlib.crc32(zeros, crc)
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"
    trailer = struct.pack("<II", crc, (mebibytes << 20) & 0xFFFFFFFF)
    return header + block * mebibytes + compressor.flush() + trailer


class SelfUpdate(UpdateTestCase):
    # ---- cases ----

    def test_no_update_reaches_the_page_from_startup_and_from_its_request(self):
        self.serve_page(emit_update=True)
        self.serve_endpoint(lambda: (204, {}, b""))
        shell = self.start()
        # One from the start-up check, one from the page's own host://update.
        expected = {"status": "ERROR", "error": "No updates available"}
        for event in self.status_events(2):
            self.assertEqual(event["event"], "host://update-status")
            self.assertIsNone(event["windowLabel"])
            self.assertEqual(json.dumps(event["payload"]), json.dumps(expected))  # member order too
        self.assert_no_status_event()
        self.assertEqual(len(self.requests_for(ENDPOINT)), 2)
        self.assertEqual(self.dialogs(INSTALL_TITLE), [])
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def test_accepted_update_replaces_the_executable_and_keeps_running_without_restart(self):
        archive = release_archive({EXECUTABLE: self.new_executable, "notes/readme.txt": b"unpacked too"})
        self.offer_release(archive, sign(archive))
        self.serve_page()
        shell = self.start()
        self.assertTrue(self.listening.wait(20), self.page_errors)
        self.answer(INSTALL_TITLE, "Return")
        self.answer(RESTART_TITLE, "Escape")
        with open(self.executable, "rb") as f:
            self.assertEqual(f.read(), self.new_executable)
        self.assertEqual(stat.S_IMODE(os.stat(self.executable).st_mode), MODE)
        self.assertEqual(len(self.requests_for(RELEASE)), 1)
        self.assert_no_status_event()
        self.assertIsNone(shell.process.poll(), shell.error_output())
        self.assertFalse(os.path.exists(self.marker))

    def test_restart_starts_the_new_executable_with_the_same_arguments(self):
        archive = release_archive({EXECUTABLE: self.new_executable})
        self.offer_release(archive, sign(archive))
        self.serve_page()
        args = ["--first", "two words", ""]
        shell = self.start(args=args)
        self.assertTrue(self.listening.wait(20), self.page_errors)
        self.answer(INSTALL_TITLE, "Return")
        self.answer(RESTART_TITLE, "Return")
        self.assertEqual(shell.wait(20), 0, shell.error_output())
        deadline = time.monotonic() + 10
        while not os.path.exists(self.marker) and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(0.2)  # the new program may still be writing
        with open(self.marker) as f:
            self.assertEqual(f.read().split("\n")[:-1], args)

    def test_declined_updates_leave_the_shell_running_without_events(self):
        # The page asks once more while the start-up question is still open: two questions,
        # the second shown once the first is answered.
        archive = release_archive({EXECUTABLE: self.new_executable})
        self.offer_release(archive, sign(archive))
        self.serve_page(emit_update=True)
        shell = self.start()
        self.wait_for_requests(ENDPOINT, 2)
        self.answer(INSTALL_TITLE, "Escape")
        self.answer(INSTALL_TITLE, "Escape")
        self.assert_no_status_event()
        self.assertEqual(self.dialogs(INSTALL_TITLE), [])
        self.assertEqual(self.requests_for(RELEASE), [])
        self.assert_unchanged()
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def test_answers_that_decode_too_large_end_their_runs_with_errors(self):
        # 1 GiB of zeros in 1 MB: once as the answer to one check, once as the archive
        # that the other check offers. The start-up check and the page's own each get one.
        bomb = gzip_bomb(1024)
        gzipped = {"Content-Type": "application/json", "Content-Encoding": "gzip"}
        manifest = json.dumps({"version": "0.0.2", "url": APP_ORIGIN + RELEASE, "signature": sign(b"x")}).encode()
        answers = [(200, gzipped, bomb), (200, {"Content-Type": "application/json"}, manifest)]
        lock = threading.Lock()

        def next_answer():
            with lock:
                return answers.pop(0)

        self.serve_endpoint(next_answer)
        self.server.routes[RELEASE] = lambda handler: (200, {"Content-Encoding": "gzip"}, bomb)
        self.serve_page(emit_update=True)
        shell = self.start()
        self.answer(INSTALL_TITLE, "Return")
        errors = [event["payload"]["error"] for event in self.status_events(2, timeout=90)]
        self.assertCountEqual(errors, ["Host API error: the response body is larger than 1048576 bytes",
                                       "`the response body is larger than 536870912 bytes`"])
        self.assertEqual(self.dialogs(RESTART_TITLE), [])
        self.assert_unchanged()
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def test_a_redirect_from_https_to_http_is_refused(self):
        if os.geteuid() != 0 or not os.path.isfile(SYSTEM_CA_BUNDLE):
            self.skipTest("needs root to show the shell a test CA")
        certs = os.path.join(self.home, "certs")
        subprocess.run([sys.executable, ROUTE_SERVER, "make-certs", certs], check=True, capture_output=True)
        # The archive's https address sends the download on to plain http.
        routes = os.path.join(self.home, "routes.json")
        with open(routes, "w") as f:
            json.dump({RELEASE: {"redirect": APP_ORIGIN + RELEASE}}, f)
        secure = subprocess.Popen([sys.executable, ROUTE_SERVER, "--routes", routes, "--cert",
                                   os.path.join(certs, "trusted.pem"), "--key", os.path.join(certs, "trusted.key")],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (secure.terminate(), secure.wait(), secure.stdout.close()))
        secure_url = f"https://127.0.0.1:{int(secure.stdout.readline())}{RELEASE}"
        manifest = json.dumps({"version": "0.0.2", "url": secure_url, "signature": sign(b"x")}).encode()
        self.serve_endpoint(lambda: (200, {"Content-Type": "application/json"}, manifest))
        self.server.routes[RELEASE] = lambda handler: (200, {"Content-Type": "application/zip"}, b"never")
        self.serve_page()
        # The shell trusts the test CA besides the system's, in a mount namespace of its own.
        bundle = os.path.join(self.home, "ca-bundle.crt")
        with open(bundle, "wb") as out:
            for part in (SYSTEM_CA_BUNDLE, os.path.join(certs, "ca.pem")):
                with open(part, "rb") as f:
                    out.write(f.read())
        shell = self.start(wrapper=["unshare", "--mount", "--", "sh", "-c",
                                    f'mount --bind "{bundle}" {SYSTEM_CA_BUNDLE} && exec "$0" "$@"'])
        self.assertTrue(self.listening.wait(20), self.page_errors)
        self.answer(INSTALL_TITLE, "Return")
        [event] = self.status_events(1)
        self.assertEqual(event["payload"]["error"], "Network error: refused to follow a redirect from https to http "
                                                    f"({APP_ORIGIN}{RELEASE})")
        self.assertEqual(self.requests_for(RELEASE), [])
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def test_open_install_questions_leave_the_bridge_serving(self):
        archive = release_archive({EXECUTABLE: self.new_executable})
        self.offer_release(archive, sign(archive))
        self.server.page("/admin/", MANY_CHECKS_PAGE)
        served = queue.Queue()
        def questions_asked():
            self.wait_for_requests(ENDPOINT, 41)
            self.wait_for_dialogs(INSTALL_TITLE)
            return {}

        self.server.actions["questionsOpen"] = questions_asked
        self.server.actions["served"] = lambda version: served.put(version) or {}
        shell = self.start()
        self.assertEqual(served.get(timeout=90), "0.0.1")
        self.assertEqual(len(self.requests_for(ENDPOINT)), 41)
        self.assertEqual(len(self.dialogs(INSTALL_TITLE)), 1)
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def test_install_question_waits_its_turn_behind_a_full_queue_of_the_pages(self):
        self.offer(APP_ORIGIN + RELEASE, sign(b"never downloaded"))
        self.server.page("/admin/", FLOODED_PAGE)
        self.server.page("/admin/after/", ARRIVED_PAGE)
        refusals, arrived = queue.Queue(), queue.Queue()
        leave = threading.Event()
        self.addCleanup(leave.set)
        self.server.actions["listening"] = lambda refused: (refusals.put(refused), self.listening.set(), {})[2]
        self.server.actions["leave"] = lambda: leave.wait(60) and {}
        self.server.actions["arrived"] = lambda version: arrived.put(version) or {}
        shell = self.start()
        self.assertGreater(refusals.get(timeout=120), 0, "the page's questions are at their limit")
        self.wait_for_requests(ENDPOINT, 1)
        time.sleep(2)  # the check's answer reaches its run, which asks
        leave.set()
        self.assertEqual(arrived.get(timeout=30), "0.0.1")
        self.answer("Flood", "Escape")  # the one on screen; the other 10,000 of the page that left go unshown
        self.answer(INSTALL_TITLE, "Escape")
        self.assertEqual(self.dialogs("Flood"), [])
        self.assert_no_status_event()

    def test_an_archive_signed_for_another_release_or_platform_is_refused_before_the_question(self):
        # Signatures whose trusted comment `minisign -t` wrote with the version statement:
        # an older release's archive offered as 0.0.2, another platform's, and the real one.
        archive = release_archive({EXECUTABLE: self.new_executable})
        platform_key = f"linux-{platform.machine()}"
        statement = "timestamp:1714557600\tfile:release.zip\tversion:{}\tplatform:{}"
        signatures = [sign(archive, statement.format("0.0.1", platform_key)),
                      sign(archive, statement.format("0.0.2", "windows-x86_64")),
                      sign(archive, statement.format("0.0.2", platform_key))]
        lock = threading.Lock()

        def next_offer():
            with lock:
                signature = signatures.pop(0)
            manifest = {"version": "0.0.2", "url": APP_ORIGIN + RELEASE, "signature": signature}
            return 200, {"Content-Type": "application/json"}, json.dumps(manifest).encode()

        self.serve_endpoint(next_offer)
        self.server.routes[RELEASE] = lambda handler: (200, {"Content-Type": "application/zip"}, archive)
        self.serve_page(emit_update=2)
        shell = self.start()
        errors = [event["payload"] for event in self.status_events(2)]
        self.assertCountEqual(errors, [
            {"status": "ERROR", "error": "Verify signature error: the signed version 0.0.1 is not the offered "
                                         "version 0.0.2"},
            {"status": "ERROR", "error": "Verify signature error: the signed platform windows-x86_64 is not this "
                                         f"platform, {platform_key}"}])
        # Only the release signed for itself is offered to the user.
        self.wait_for_dialogs(INSTALL_TITLE)
        self.assertEqual(len(self.requests_for(ENDPOINT)), 3)
        self.assert_no_status_event()
        self.assertEqual(len(self.dialogs(INSTALL_TITLE)), 1)
        self.assertEqual(self.requests_for(RELEASE), [])
        self.answer(INSTALL_TITLE, "Return")
        self.answer(RESTART_TITLE, "Escape")
        with open(self.executable, "rb") as f:
            self.assertEqual(f.read(), self.new_executable)
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def test_bad_signature_reaches_the_page_as_an_error(self):
        archive = release_archive({EXECUTABLE: self.new_executable})
        signature = sign(archive)
        tampered = bytearray(archive)
        tampered[len(tampered) // 2] ^= 0x01  # signed one archive, serves another
        self.offer_release(bytes(tampered), signature)
        self.serve_page()
        shell = self.start()
        self.assertTrue(self.listening.wait(20), self.page_errors)
        self.answer(INSTALL_TITLE, "Return")
        [event] = self.status_events(1)
        self.assertEqual(event["payload"], {"status": "ERROR", "error": "Verify signature error: InvalidSignature"})
        self.assertIsNone(event["windowLabel"])
        self.assert_no_status_event()
        self.assertEqual(self.dialogs(RESTART_TITLE), [])
        self.assert_unchanged()
        self.assertIsNone(shell.process.poll(), shell.error_output())


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
