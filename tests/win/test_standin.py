"""The shell's WebView2 glue, run for real under Wine against a stand-in of the
WebView2 loader (tests/win/standin): what the shell asks of the engine, and how it
answers what the engine reports. The stand-in records every call and plays a
scenario of page messages, navigations, local-scheme requests and a close request."""
import json
import os
import stat
import unittest

import wine

APP = wine.APP
OTHER = "http://127.0.0.1:47822"
TOKEN = "0123456789abcdef0123456789abcdef"


def request(callback, error, **fields):
    """What the transport script posts: the document's token, then the request."""
    return TOKEN + json.dumps({**fields, "callback": callback, "error": error})


SCENARIO = [
    ("wait", "200"),
    ("message", APP + "/admin/", APP, request(1, 2, cmd="greet", name="x")),
    ("message", OTHER + "/other", OTHER, request(3, 4, cmd="greet", name="x")),
    # A document the app origin serves sandboxed: the app's URL, an opaque origin.
    ("message", APP + "/admin/preview", "null", request(7, 8, cmd="greet", name="x")),
    ("message", APP + "/admin/", APP, TOKEN + "__WEBVIEW_MOUSE_MOVE__"),
    ("message", APP + "/admin/", APP, TOKEN + "__WEBVIEW_LEFT_MOUSE_DOWN__"),
    ("message", APP + "/admin/", APP, json.dumps({"cmd": "greet", "name": "no token", "callback": 9, "error": 9})),
    # The sandboxed document's own code posts past the channel script, claiming the app's
    # origin (as the channel script's text would), once with a made-up secret.
    ("post", APP + "/admin/preview", APP + "\\n" + request(11, 12, cmd="greet", name="forged")),
    ("post", APP + "/admin/preview", "0" * 32 + "m\\n" + APP + "\\n" + request(13, 14, cmd="greet", name="forged")),
    # What the page's link opener sends for a "_blank" link.
    ("message", APP + "/admin/", APP, request(5, 6, cmd="host", __hostModule="Shell",
                                              message={"cmd": "open", "path": "https://example.org/x?a=1"})),
    ("navigate", APP + "/admin/second"),
    ("navigate", "mailto:someone@example.invalid"),
    ("resource", "https://host.localhost/app.js"),
    ("wait", "3000"),
    ("close",),
]


class StandInTestCase(wine.WineTestCase):
    """The test shell beside the stand-in loader, playing one scenario per run."""
    def setUp(self):
        super().setUp()
        self.shell = self.place(wine.build_file("KESTAV_WIN_TEST_SHELL"))
        self.place(wine.build_file("KESTAV_WIN_STANDIN"), "WebView2Loader.dll")
        self.log = os.path.join(self.folder, "standin.log")
        scenario = os.path.join(self.folder, "scenario.txt")
        with open(scenario, "w", encoding="utf-8") as f:
            f.writelines("\t".join(action) + "\n" for action in SCENARIO)
        # ShellExecuteW reaches Wine's browser hand-off, which runs xdg-open: a recording one.
        bin_folder = os.path.join(self.folder, "bin")
        os.makedirs(bin_folder)
        self.opened = os.path.join(self.folder, "opened.txt")
        opener = os.path.join(bin_folder, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '{self.opened}'\n")
        os.chmod(opener, stat.S_IRWXU)
        self.env = {"KESTAV_STANDIN_LOG": self.log, "KESTAV_STANDIN_SCENARIO": scenario,
                    "PATH": bin_folder + os.pathsep + os.environ["PATH"]}

    def run_scenario(self, scenario, timeout=120):
        """Runs the shell through `scenario`; returns its exit code, its standard error and
        the stand-in's records."""
        with open(self.env["KESTAV_STANDIN_SCENARIO"], "w", encoding="utf-8") as f:
            f.writelines("\t".join(action) + "\n" for action in scenario)
        code, _, err = self.run_program(self.shell, env=self.env, timeout=timeout)
        return code, err, wine.read_json_lines(self.log)

    def play(self, scenario):
        """Runs the shell through `scenario` to its close; returns the stand-in's records."""
        code, err, records = self.run_scenario(scenario)
        self.assertEqual(code, 0, f"{err}\n{[r['event'] for r in records]}")  # a close: exit 0
        # Every reference the shell took to the engine's objects is given back by the end.
        self.assertEqual([r["held"] for r in records if r["event"] == "references"], [[]])
        return records

    def assert_fatal(self, code, err, text):
        """One line on standard error, exit code 101."""
        self.assertEqual(code, 101, err)
        lines = err.strip().splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertIn(text, lines[0])


class WebViewGlue(StandInTestCase):
    def test_the_shell_drives_the_web_view_as_the_engine_expects(self):
        records = self.play(SCENARIO)
        events = [r["event"] for r in records]

        [environment] = [r for r in records if r["event"] == "environment"]
        self.assertIsNone(environment["browserFolder"])
        self.assertTrue(environment["userDataFolder"].endswith("\\com.kestav.dev"), environment)
        self.assertEqual(environment["arguments"], "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection")
        self.assertRegex(environment["language"], r"^[a-z]{2,3}(-[A-Za-z0-9]+)*$")
        self.assertRegex(environment["targetVersion"], r"^\d+\.\d+\.\d+\.\d+$")
        [controller] = [r for r in records if r["event"] == "controller-requested"]
        self.assertEqual(controller["parentClass"], "Window Class")
        # The web view fills the whole client area (Wine's monitors are at 96 DPI) and
        # takes the focus once it navigates.
        bounds = [(r["width"], r["height"]) for r in records if r["event"] == "bounds"]
        self.assertEqual(bounds[:1], [(1440, 900)], bounds)
        self.assertIn("focus", events[events.index("navigate"):])

        settings = {r["name"]: r["value"] for r in records if r["event"] == "setting"}
        self.assertEqual(settings, {"IsStatusBarEnabled": False, "AreDefaultContextMenusEnabled": True,
                                    "IsZoomControlEnabled": False, "AreDevToolsEnabled": False})
        self.assertEqual([(r["uri"], r["context"]) for r in records if r["event"] == "filter"],
                         [("https://host.localhost/*", 0)])

        # One script, the core's, added before the first navigation.
        scripts = [r["script"] for r in records if r["event"] == "script-added"]
        self.assertEqual(len(scripts), 1)
        self.assertLess(events.index("script-added"), events.index("navigate"))
        self.assertEqual([r["uri"] for r in records if r["event"] == "navigate"], [APP + "/admin/"])
        script = scripts[0]
        self.assertTrue(script.startswith("if (window === window.top) {\n"), script[:80])
        for marker in ("window.chrome && window.chrome.webview", "'__HOST_DOCUMENT__'", "'__HOST_POST_MESSAGE__'",
                       "'__HOST_METADATA__'", "'__HOST_IPC__'", "window.__HOST_INVOKE__ = function", "'__initialized'"):
            self.assertIn(marker, script)

        # Answers: to the document that asked, only for the three requests that get one.
        answers = [r["script"] for r in records if r["event"] == "execute" and 'window["_' in r["script"]]
        guard = f'if (window.__HOST_DOCUMENT__ && window.__HOST_DOCUMENT__("{TOKEN}")) {{\n'
        self.assertTrue(all(a.startswith(guard) for a in answers), answers)
        by_callback = {}
        for answer in answers:
            for callback in range(1, 10):
                if f'window["_{callback}"](' in answer:
                    by_callback[callback] = answer
        for callback in range(11, 15):
            if f'window["_{callback}"](' in "".join(answers):
                by_callback[callback] = "forged"
        self.assertEqual(sorted(by_callback), [1, 4, 5, 8], answers)
        self.assertIn('"Hello, x! You\'ve been greeted from C++!"', by_callback[1])
        self.assertIn("Scope not defined for window `main` and URL `" + OTHER + "/other`.", by_callback[4])
        self.assertIn('window["_5"](null)', by_callback[5])
        self.assertIn("Scope not defined for window `main` and URL `" + APP + "/admin/preview`.", by_callback[8])
        # The mouse messages and the text without a token reached nothing.
        self.assertFalse([r for r in records if r["event"] == "execute" and "console.error" in r["script"]])

        # The link went to the system's handler, as one argument.
        with open(self.opened) as f:
            self.assertEqual(f.read().splitlines(), ["1", "https://example.org/x?a=1"])

        navigations = {r["uri"]: r["cancelled"] for r in records if r["event"] == "navigation-starting"}
        self.assertEqual(navigations, {APP + "/admin/second": False, "mailto:someone@example.invalid": True})
        self.assertEqual([(r["status"], r["reason"]) for r in records if r["event"] == "resource"], [(404, "Not Found")])
        self.assertIn("controller-closed", events)

    def test_a_message_reaches_the_bridge_whole(self):
        # A U+0000 inside the request: cut there, the text ends inside a string; whole, it
        # is refused for the U+0000 itself.
        holds_nul = TOKEN + '{"cmd":"greet","name":"a\0b","callback":41,"error":42}'
        # Characters the message's JSON form escapes or carries as they are.
        name = 'q"\\/\u2028\U0001F600'
        unusual = TOKEN + json.dumps({"cmd": "greet", "name": name, "callback": 43, "error": 44}, ensure_ascii=False)
        records = self.play([
            ("wait", "200"),
            ("message", APP + "/admin/", APP, holds_nul),
            ("message", APP + "/admin/", APP, unusual),
            ("wait", "300"),
            ("close",),
        ])
        scripts = [r["script"] for r in records if r["event"] == "execute"]
        self.assertTrue([s for s in scripts if "control character U+0000 (NUL) must be escaped" in s], scripts)
        [answer] = [s for s in scripts if 'window["_43"](' in s]
        self.assertIn('"Hello, q\\"\\\\/\\u2028\U0001F600! You\'ve been greeted from C++!"', answer)

    def test_what_leaks_of_a_documents_channel_dies_with_the_document(self):
        # The console's page code learnt what its channel script holds (say, through an
        # engine fault); then a document the console's server sandboxes replaces it, and
        # its code posts with what leaked, claiming the console's origin.
        records = self.play([
            ("wait", "200"),
            ("announce", APP + "/admin/preview", "null"),
            ("leak", APP + "/admin/preview", request(51, 52, cmd="greet", name="forged")),
            ("message", APP + "/admin/preview", "null", request(53, 54, cmd="greet", name="own")),
            ("wait", "300"),
            ("close",),
        ])
        executed = "".join(r["script"] for r in records if r["event"] == "execute")
        self.assertNotIn('window["_51"]', executed)
        self.assertNotIn('window["_52"]', executed)
        # The document's own channel still carries its own requests, of its real origin.
        self.assertIn('window["_54"]("Scope not defined for window `main` and URL `' + APP + '/admin/preview`.', executed)

    def test_local_scheme_requests_of_workers_and_frames_are_answered_where_the_engine_filters_them(self):
        self.env["KESTAV_STANDIN_RUNTIME"] = "source-kinds"
        sources = ["document", "cross-origin-frame", "shared-worker", "service-worker"]
        records = self.play([("wait", "200")] + [("resource", "https://host.localhost/x.js", source)
                                                 for source in sources] + [("close",)])
        self.assertEqual([(r["uri"], r.get("kinds")) for r in records if r["event"] == "filter"],
                         [("https://host.localhost/*", 0xFFFFFFFF)])
        self.assertEqual([(r["source"], r["status"]) for r in records if r["event"] == "resource"],
                         [(source, 404) for source in sources])

    def test_downloads_only_from_the_console_document_into_free_names(self):
        downloads = os.path.join(self.folder, "downloads")
        os.makedirs(downloads)
        with open(os.path.join(downloads, "report.csv"), "w") as f:
            f.write("mine")
        self.env["KESTAV_STANDIN_DOWNLOADS"] = wine.windows_path(downloads)
        records = self.play([
            ("wait", "200"),
            ("download", APP + "/export/report.csv", "report.csv"),
            ("download", "blob:" + APP + "/0b9f", "report.csv"),
            ("download", OTHER + "/x.csv", "x.csv"),
            ("download", "data:text/plain,hi", "hi.txt"),
            # The console's URL served sandboxed: an opaque origin saves nothing.
            ("announce", APP + "/admin/preview", "null"),
            ("download", APP + "/export/a.csv", "a.csv"),
            ("close",),
        ])
        decided = [(r["uri"], r["cancelled"], r["path"] and r["path"].rsplit("\\", 1)[-1])
                   for r in records if r["event"] == "download"]
        self.assertEqual(decided, [
            (APP + "/export/report.csv", False, "report (1).csv"),
            ("blob:" + APP + "/0b9f", False, "report (2).csv"),
            (OTHER + "/x.csv", True, None),
            ("data:text/plain,hi", True, None),
            (APP + "/export/a.csv", True, None),
        ])
        contents = {}
        for name in os.listdir(downloads):
            with open(os.path.join(downloads, name)) as f:
                contents[name] = f.read()
        self.assertEqual(contents, {"report.csv": "mine", "report (1).csv": APP + "/export/report.csv",
                                    "report (2).csv": "blob:" + APP + "/0b9f"})

    def test_a_dropped_file_is_reported_and_never_opened_in_the_page(self):
        dropped = os.path.join(self.folder, "dropped.txt")
        with open(dropped, "w") as f:
            f.write("x")
        # The engine's window appears after the web view, with a drop target of its own.
        listen = request(31, 32, cmd="host", __hostModule="Event",
                         message={"cmd": "listen", "event": "host://file-drop", "windowLabel": None, "handler": 33})
        records = self.play([
            ("wait", "300"),
            ("message", APP + "/admin/", APP, listen),
            ("engine-window",),
            ("wait", "1000"),
            ("drop", wine.windows_path(dropped)),
            ("wait", "1500"),
            ("close",),
        ])
        self.assertIn({"event": "allow-external-drop", "value": False}, records)
        self.assertEqual([r for r in records if r["event"] == "engine-window"],
                         [{"event": "engine-window", "registered": True}])
        self.assertFalse([r for r in records if r["event"] == "navigation-starting"], records)
        self.assertFalse([r for r in records if r["event"] == "engine-drop" and r["allowed"]], records)
        reported = [r["script"] for r in records if r["event"] == "execute" and "host://file-drop" in r["script"]]
        self.assertTrue(any("dropped.txt" in script for script in reported), records)

    def test_questions_run_off_the_ui_thread_one_at_a_time(self):
        def ask(callback, title):
            return request(callback, callback + 1, cmd="host", __hostModule="Dialog",
                           message={"cmd": "askDialog", "message": "Sure?", "title": title})
        records = self.play([
            ("wait", "200"),
            ("message", APP + "/admin/", APP, ask(21, "First")),
            ("message", APP + "/admin/", APP, ask(23, "Second")),
            ("dialog", "First", "yes"),
            ("dialog", "Second", "no"),
            ("wait", "1500"),
            ("close",),
        ])
        dialogs = [(r["title"], r["ownerClass"], r["onUiThread"]) for r in records if r["event"] == "dialog"]
        self.assertEqual(dialogs, [("First", "Window Class", False), ("Second", "Window Class", False)])
        answers = [r["script"] for r in records if r["event"] == "execute" and 'window["_2' in r["script"]]
        self.assertEqual(len(answers), 2, answers)
        self.assertIn('window["_21"](true)', answers[0])
        self.assertIn('window["_23"](false)', answers[1])


class FirstDocument(StandInTestCase):
    """The console's first document, from the moment its content starts loading."""

    def test_the_console_is_answered_before_its_load_ends(self):
        # The document is there, but its load never ends (a frame that keeps loading).
        self.env["KESTAV_STANDIN_LOAD_MS"] = "600000"
        records = self.play([("wait", "300"), ("message", APP + "/admin/", APP, request(1, 2, cmd="greet", name="early")),
                             ("wait", "500"), ("close",)])
        [answer] = [r for r in records if r["event"] == "execute" and 'window["_1"]' in r["script"]]
        self.assertIn("Hello, early!", answer["script"])
        # Nothing the shell evaluated ran in the blank document the web view starts with.
        self.assertEqual({r["document"] for r in records if r["event"] == "execute"}, {APP + "/admin/"})
        self.assertNotIn("loaded", [r["event"] for r in records])


class SignIn(StandInTestCase):
    """The engine's sign-in prompt: only for the console's own top-level load."""

    def test_only_the_consoles_own_top_level_load_brings_up_the_prompt(self):
        records = self.play([
            ("wait", "300"),
            # Frames' and scripts' requests, to a third party and to the console's server.
            ("challenge", OTHER + "/widget"),
            ("challenge", APP + "/admin/api/list"),
            # A frame starts a top-level load and, before its answer is there, a request of
            # its own for the same URL is challenged.
            ("navigate", APP + "/admin/reports"),
            ("challenge", APP + "/admin/reports"),
            # Top-level loads of another origin's page that asks: directly and redirected
            # there from the console's origin.
            ("sign-in", OTHER + "/login"),
            ("sign-in", OTHER + "/login", APP + "/admin/away"),
            # The console's own loads that ask, one redirected within its origin; a later
            # request for the same URL, once that load has ended, is no load of the console.
            ("sign-in", APP + "/admin/secure"),
            ("challenge", APP + "/admin/secure"),
            ("sign-in", APP + "/admin/login", APP + "/admin/start"),
            ("wait", "300"),
            ("close",),
        ])
        self.assertEqual([(r["uri"], r["outcome"]) for r in records if r["event"] == "sign-in"], [
            (OTHER + "/widget", "cancelled"),
            (APP + "/admin/api/list", "cancelled"),
            (APP + "/admin/reports", "cancelled"),
            (OTHER + "/login", "cancelled"),
            (OTHER + "/login", "cancelled"),
            (APP + "/admin/secure", "prompt"),
            (APP + "/admin/secure", "cancelled"),
            (APP + "/admin/login", "prompt"),
        ])

    def test_an_engine_that_cannot_vet_sign_ins_is_not_used(self):
        self.env["KESTAV_STANDIN_RUNTIME"] = "before-sign-in"
        code, err, records = self.run_scenario([("wait", "300"), ("close",)], timeout=40)
        self.assert_fatal(code, err, "installing the web view's handlers failed (0x80004002)")
        self.assertNotIn("navigate", [r["event"] for r in records])


class EngineProcessFailures(StandInTestCase):
    """The engine's renderer and browser processes ending under the console."""

    def test_a_renderer_is_recovered_by_a_reload_a_browser_once_by_a_new_web_view(self):
        code, err, records = self.run_scenario([
            ("wait", "300"), ("crash", "renderer"), ("wait", "300"),
            ("message", APP + "/admin/", APP, request(1, 2, cmd="greet", name="back")), ("wait", "300"),
            # A document has loaded since: the console comes back again.
            ("crash", "renderer"), ("wait", "300"), ("crash", "browser"), ("wait", "500"),
            ("message", APP + "/admin/", APP, request(3, 4, cmd="greet", name="again")), ("wait", "300"),
            ("crash", "browser")], timeout=40)
        events = [r["event"] for r in records]
        # A second end of the browser process is not recovered from: one line, exit 101.
        self.assert_fatal(code, err, "browser process ended")
        self.assertEqual([r["uri"] for r in records if r["event"] == "reload"], [APP + "/admin/"] * 2)
        # After the first browser failure: a new environment, web view, script and console page.
        browser = events.index("crash", events.index("crash", events.index("crash") + 1) + 1)
        for event in ("controller-closed", "environment", "controller-requested", "script-added", "navigate"):
            self.assertIn(event, events[browser:])
        for callback, name in ((1, "back"), (3, "again")):
            answers = [r for r in records if r["event"] == "execute" and f'window["_{callback}"]' in r["script"]]
            self.assertEqual(len(answers), 1, events)
            self.assertIn(f"Hello, {name}!", answers[0]["script"])

    def test_a_renderer_that_dies_in_every_reload_ends_the_shell(self):
        # The engine's error page after each end is no console that loaded: one reload only.
        code, err, records = self.run_scenario([("wait", "300"), ("crash", "renderer", "every-load")], timeout=40)
        self.assert_fatal(code, err, "the console's page process crashed before the console had loaded")
        self.assertEqual([r["uri"] for r in records if r["event"] == "reload"], [APP + "/admin/"])
        self.assertEqual([r["event"] for r in records].count("crash"), 2)

    def test_a_console_behind_a_sign_in_has_loaded_though_its_navigation_says_otherwise(self):
        # Its first navigation ends "unsuccessful" for the sign-in, with the console's own
        # document: a renderer that dies then is answered by a reload, as for any console.
        self.env["KESTAV_STANDIN_SIGN_IN"] = "1"
        records = self.play([("wait", "300"), ("crash", "renderer"), ("wait", "300"), ("close",)])
        self.assertEqual([(r["uri"], r["outcome"]) for r in records if r["event"] == "sign-in"],
                         [(APP + "/admin/", "prompt")])
        self.assertEqual([r["uri"] for r in records if r["event"] == "reload"], [APP + "/admin/"])
        self.assertEqual([r["uri"] for r in records if r["event"] == "document"], [APP + "/admin/"] * 2)

    def test_a_gone_console_does_not_hold_the_close_box(self):
        listen = request(31, 32, cmd="host", __hostModule="Event",
                         message={"cmd": "listen", "event": "host://close-requested", "windowLabel": "main",
                                  "handler": 33})
        # The console holds the close box, then its renderer dies; the reload's document
        # does not come (its server stopped answering) when the user closes the window.
        records = self.play([
            ("wait", "300"), ("message", APP + "/admin/", APP, listen), ("wait", "300"),
            ("stall",), ("crash", "renderer"), ("wait", "300"), ("user-close",), ("wait", "1500"),
            # Only if the close was held: the page closes its window itself.
            ("close",)])
        events = [r["event"] for r in records]
        self.assertTrue([r for r in records if r["event"] == "execute" and 'window["_31"]' in r["script"]], events)
        self.assertEqual([r["uri"] for r in records if r["event"] == "stalled"], [APP + "/admin/"])
        self.assertIn("user-close", events)
        self.assertNotIn("close-requested", events)


class ConsoleServerDown(StandInTestCase):
    """Top-level loads that fail before their document appears."""

    def test_a_console_that_found_no_server_is_tried_again_until_it_loads(self):
        self.env["KESTAV_STANDIN_UNREACHABLE"] = "2"
        records = self.play([("wait", "3800"), ("close",)])
        loads = [r for r in records if r["event"] in ("navigate", "error-page", "document")]
        self.assertEqual([(r["event"], r["uri"]) for r in loads],
                         [("navigate", APP + "/admin/"), ("error-page", APP + "/admin/")] * 2 +
                         [("navigate", APP + "/admin/"), ("document", APP + "/admin/")])
        # Backing off: a second before the first try, longer before the next.
        first, second, third = (r["ms"] for r in loads if r["event"] == "navigate")
        self.assertGreaterEqual(second - first, 950)
        self.assertGreaterEqual(third - second, 1950)

    def test_only_the_consoles_loads_that_found_no_server_are_tried_again(self):
        # Each failure stands alone for longer than the first try's wait.
        scenario = [("wait", "300")]
        for url, status in ((APP + "/admin/tls", "CERTIFICATE_IS_INVALID"), (OTHER + "/x", "CANNOT_CONNECT"),
                            (APP + "/admin/stopped", "OPERATION_CANCELED"),
                            (APP + "/admin/garbled", "ERROR_HTTP_INVALID_SERVER_RESPONSE")):
            scenario += [("fail", url, status), ("wait", "1300")]
        scenario += [("fail", APP + "/admin/again", "CONNECTION_RESET"), ("wait", "1300")]
        # One that would be tried again, had the user not gone elsewhere first.
        scenario += [("fail", APP + "/admin/left", "TIMEOUT"), ("wait", "300"), ("navigate", APP + "/admin/elsewhere"),
                     ("wait", "1300"), ("close",)]
        records = self.play(scenario)
        self.assertEqual([r["uri"] for r in records if r["event"] == "navigate"], [APP + "/admin/", APP + "/admin/again"])
        self.assertEqual([r["uri"] for r in records if r["event"] == "document"], [APP + "/admin/", APP + "/admin/again"])


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
