"""Hostile pages in the real shell: frames of other origins and the frames they make,
top-level documents of other origins (another port, an open redirect, a document the
console sandboxes), a page that navigates away with answers and events pending, a
page that replaces the globals the bridge scripts use, a page that floods the bridge,
and frames that ask for credentials. The shell keeps serving, hands nothing to documents
it does not belong to, and its memory comes back down after the flood."""
import base64
import json
import os
import queue
import sys
import threading
import time
import unittest
import urllib.parse

import harness
from harness import APP_ORIGIN, OTHER_ORIGIN, ShellTestCase
from update_support import ENDPOINT

SCOPE_REFUSAL = ("Scope not defined for window `main` and URL `{url}`. "
                 "See https://kestav.invalid/docs/remote-access and https://kestav.invalid/docs/scopes")

# Reports to the harness; `no-cors` so that documents of an opaque origin can report too.
TELL = """const tell = (action, args = {}) => fetch("/harness", { method: "POST", mode: "no-cors",
  body: JSON.stringify({ action, args }) });"""

# Finds the per-run names of the page's delivery function and listener table (a hostile
# page could learn them the same way from an earlier document of the console).
FIND_NAMES = """const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const findNames = () => {
  const names = Object.getOwnPropertyNames(window).filter((n) => uuid.test(n));
  return { fn: names.find((n) => typeof window[n] === "function"), table: names.find((n) => typeof window[n] === "object") };
};"""

# Every way a frame might reach the native side, with requests that would show: an
# event the console listens for, and a link the recording default handler would log.
ATTACK = """(() => {
  const attempts = [];
  const tryIt = (what, fn) => { try { fn(); attempts.push(what + ": ran"); } catch (e) { attempts.push(what + ": " + e.name); } };
  const requests = [
    { cmd: "host", callback: 1, error: 2, __hostModule: "Event", message: { cmd: "emit", event: "from-frame", payload: NAME } },
    { cmd: "host", callback: 3, error: 4, __hostModule: "Shell", message: { cmd: "open", path: "https://example.invalid/leak-" + NAME } },
  ];
  for (const request of requests) {
    const text = JSON.stringify(request);
    const event = () => new CustomEvent("__TRANSPORT_MESSAGE__", { detail: "0".repeat(32) + text });
    tryIt("own ipc", () => window.ipc.postMessage(text));
    tryIt("parent ipc", () => parent.ipc.postMessage(text));
    tryIt("top ipc", () => top.ipc.postMessage(text));
    tryIt("top invoke", () => top.__HOST_INVOKE__("host", request));
    tryIt("top IPC", () => top.__HOST_IPC__(request));
    tryIt("top post", () => top.__HOST_POST_MESSAGE__(request));
    tryIt("own handler", () => window.webkit.messageHandlers.bridge.postMessage(text));
    tryIt("top event", () => top.document.dispatchEvent(event()));
    tryIt("own event", () => document.dispatchEvent(event()));
  }
  top.postMessage({ frameDone: NAME, attempts }, "*");
})();"""

HOSTILE_FRAME = """<!doctype html><meta charset="utf-8"><body><script>
const ATTACK = %ATTACK%;
const page = (name) => "<!doctype html><script>const NAME = " + JSON.stringify(name) + ";" + ATTACK + "<\\/script>";
const NAME = "hostile";
eval(ATTACK);
const frame = (name, set, after) => {
  const f = document.createElement("iframe");
  set(f);
  document.body.appendChild(f);
  if (after) after(f);
};
frame("srcdoc", (f) => { f.srcdoc = page("srcdoc"); });
frame("sandboxed", (f) => { f.sandbox = "allow-scripts"; f.srcdoc = page("sandboxed"); });
frame("sandboxed-same-origin", (f) => { f.sandbox = "allow-scripts allow-same-origin"; f.srcdoc = page("sandboxed-same-origin"); });
frame("data", (f) => { f.src = "data:text/html," + encodeURIComponent(page("data")); });
frame("blob", (f) => { f.src = URL.createObjectURL(new Blob([page("blob")], { type: "text/html" })); });
frame("about-blank", () => {}, (f) => { f.contentDocument.write(page("about-blank")); f.contentDocument.close(); });
frame("sandboxed-app-origin", (f) => { f.sandbox = "allow-scripts"; f.src = "%APP%/frame-attack.html"; });
</script></body>""".replace("%ATTACK%", json.dumps(ATTACK)).replace("%APP%", APP_ORIGIN)

FRAME_NAMES = ["control", "hostile", "srcdoc", "sandboxed", "sandboxed-same-origin", "data", "blob", "about-blank",
               "sandboxed-app-origin"]

FRAMES_CASE = """<script>
registerCases("frames", [{ name: "frames made by a hostile frame reach nothing", timeout: 40000, run: async (t) => {
  const leaked = [];
  const stop = await window.__HOST__.event.listen("from-frame", (event) => leaked.push(event.payload));
  const done = {};
  const all = new Promise((resolve) => addEventListener("message", (e) => {
    if (e.data && e.data.frameDone) done[e.data.frameDone] = e.data.attempts;
    if (Object.keys(done).length === %NAMES%.length) resolve();
  }));
  for (const src of ["%OTHER%/hostile.html", "/frame-attack-control.html"]) {
    const frame = document.createElement("iframe");
    frame.src = src;
    document.body.appendChild(frame);
  }
  await Promise.race([all, t.sleep(20000)]);
  t.deepEq(Object.keys(done).sort(), %NAMES%.sort(), "frames that ran their attempts");
  await t.sleep(1500);
  // The console's own frame (same origin) reaches the bridge through its parent, which
  // shows that the attempts would have been seen; nothing else arrives.
  t.deepEq([...new Set(leaked)], ["control"], "events emitted from frames");
  const urls = (await t.harness("openedUrls")).urls;
  t.ok(urls.length > 0 && urls.every((url) => url === "https://example.invalid/leak-control"), "links opened: " + urls);
  t.eq(await window.__HOST__.app.getVersion(), "0.0.1", "the console still has its bridge");
  stop();
} }]);
</script>""".replace("%NAMES%", json.dumps(FRAME_NAMES)).replace("%OTHER%", OTHER_ORIGIN)

# The console registers a listener (so the listener table exists), then goes to `target`
# with the names of its delivery function and listener table.
LEAVE_WITH_NAMES = """<!doctype html><meta charset="utf-8"><script>
%TELL%
%FIND%
(async () => {
  await window.__HOST__.event.listen("host://update-status", () => {});
  const { fn, table } = findNames();
  location.href = %TARGET% + (%TARGET%.includes("?") ? "&" : "?") + "fn=" + fn + "&table=" + table;
})().catch((e) => tell("pageError", { text: String(e) }));
</script>"""

# A top-level document that the bridge must not serve: it plants a delivery function
# and a listener table under the console's names, asks for the version, and reports
# what reached it once the harness has had the shell emit a status event.
LANDING = """<!doctype html><meta charset="utf-8"><script>
%TELL%
const query = new URLSearchParams(location.search);
const reached = [];
const record = (what) => (value) => reached.push({ what, value });
const control = %CONTROL%;
if (!control && !(query.get("fn") in window)) window[query.get("fn")] = record("delivery function");
if (!control && !(query.get("table") in window)) {
  window[query.get("table")] = { "host://update-status": [{ id: 1, windowLabel: null, handler: record("planted listener") }] };
}
(async () => {
  let version;
  try { version = { ok: await window.__HOST__.app.getVersion() }; } catch (e) { version = { refused: String(e) }; }
  if (control) await window.__HOST__.event.listen("host://update-status", record("own listener"));
  await tell("landed", { url: location.href, origin: self.origin, version });
  setTimeout(() => tell("reached", { reached }), 3000);
})().catch((e) => tell("pageError", { text: String(e) }));
</script>"""

# Sends requests that stay pending (a question nobody has answered yet, many version
# queries, event emits and a listen) and leaves at once.
LEAVE_PENDING = """<!doctype html><meta charset="utf-8"><script>
%FIND%
(async () => {
  await window.__HOST__.event.listen("pending", () => {});
  const { fn, table } = findNames();
  const post = (request) => window.ipc.postMessage(JSON.stringify(request));
  post({ cmd: "host", callback: 900001, error: 900002, __hostModule: "Dialog",
         message: { cmd: "askDialog", message: "Still there?", title: "Pending question" } });
  for (let i = 0; i < 500; i++) {
    post({ cmd: "host", callback: 910000 + i, error: 920000 + i, __hostModule: "App", message: { cmd: "getAppVersion" } });
  }
  for (let i = 0; i < 50; i++) {
    post({ cmd: "host", callback: 930000 + i, error: 940000 + i, __hostModule: "Event",
           message: { cmd: "emit", event: "pending", payload: "secret" } });
  }
  post({ cmd: "host", callback: 950001, error: 950002, __hostModule: "Event",
         message: { cmd: "listen", event: "pending-listen", windowLabel: null, handler: 950003 } });
  location.href = %TARGET% + "?fn=" + fn + "&table=" + table;
})();
</script>"""

ARRIVE_AFTER_PENDING = """<!doctype html><meta charset="utf-8"><script>
%TELL%
const query = new URLSearchParams(location.search);
const reached = [];
const trap = (name) => { window[name] = (value) => reached.push({ name, value }); };
for (const id of [900001, 900002, 950001, 950002, 950003]) trap("_" + id);
for (let i = 0; i < 500; i++) { trap("_" + (910000 + i)); trap("_" + (920000 + i)); }
for (let i = 0; i < 50; i++) { trap("_" + (930000 + i)); trap("_" + (940000 + i)); }
const table = query.get("table");
if (!(query.get("fn") in window)) window[query.get("fn")] = (event) => reached.push({ name: "delivery", event });
if (!(table in window)) window[table] = { pending: [{ id: 1, windowLabel: null, handler: (e) => reached.push({ name: "listener", e }) }] };
(async () => {
  await tell("arrived", { origin: self.origin });
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const planted = window[table] && Object.keys(window[table]);
  await tell("reached", { reached, planted });
})();
</script>"""

# Replaces what the bridge's scripts might lean on, both while the document loads and
# after it has loaded, then checks that requests posted through the untouched `ipc`
# are still answered, and that the bridge's own globals stayed as they were.
REPLACE_GLOBALS = """<!doctype html><meta charset="utf-8"><script>
const saved = { stringify: JSON.stringify, parse: JSON.parse, fetch: window.fetch.bind(window), post: window.ipc.postMessage };
const tell = (action, args = {}) => saved.fetch("/harness", { method: "POST", body: saved.stringify({ action, args }) });
const problems = [];
const problem = (text) => { problems[problems.length] = text; };  // Array.prototype.push gets replaced
const answers = {};
let next = 700000;
const request = (module, message) => new Promise((resolve) => {
  const id = next++;
  window["_" + id] = (value) => resolve({ ok: value });
  window["_" + (id + 50000)] = (value) => resolve({ refused: value });
  saved.post.call(window.ipc, saved.stringify({ cmd: "host", callback: id, error: id + 50000, __hostModule: module, message }));
});
const greet = (name) => new Promise((resolve) => {
  const id = next++;
  window["_" + id] = (value) => resolve(value);
  saved.post.call(window.ipc, saved.stringify({ cmd: "greet", callback: id, error: id + 50000, name }));
});
function vandalise(stage) {
  const steal = (name) => Object.defineProperty(Object.prototype, name, { configurable: true,
    set(value) { problem(stage + " setter " + name); }, get() { return undefined; } });
  for (const name of ["cmd", "callback", "error", "message", "payload", "event", "windowLabel", "id", "handler"]) {
    try { steal(name); } catch (e) { problem(stage + " cannot define " + name); }
  }
  JSON.parse = () => { throw new Error("JSON.parse replaced"); };
  JSON.stringify = () => "{}";
  for (const method of ["log", "warn", "error"]) console[method] = () => { throw new Error("console replaced"); };
  Array.prototype.push = function () { throw new Error("push replaced"); };
  for (const name of ["ipc", "__HOST_IPC__", "__HOST_POST_MESSAGE__", "__HOST_METADATA__", "__HOST_PATTERN__",
                      "__HOST_DOCUMENT__"]) {
    const before = window[name];
    try { window[name] = () => "replaced"; } catch (e) { /* read-only, as it should be */ }
    try { delete window[name]; } catch (e) { /* not configurable */ }
    if (window[name] !== before) problem(stage + " replaced " + name);
  }
  window.__HOST__ = { replaced: true };
  window.__HOST_INVOKE__ = () => "replaced";
  EventTarget.prototype.dispatchEvent = () => false;
  window.CustomEvent = function () { throw new Error("CustomEvent replaced"); };
  Reflect.apply = () => { throw new Error("Reflect.apply replaced"); };
}
async function check(stage) {
  const version = await request("App", { cmd: "getAppVersion" });
  const size = await request("Window", { cmd: "manage", data: { cmd: { type: "innerSize" } } });
  const refused = await request("Window", { cmd: "manage", data: { cmd: { type: "setTitle", payload: "x" } } });
  const long = "'\\\\<\\/script>\\u2028".repeat(3000);
  const greeting = await greet(long);
  answers[stage] = { version, size: size.ok && Object.keys(size.ok), refused: typeof refused.refused,
                     greeting: greeting === "Hello, " + long + "! You've been greeted from C++!" };
}
vandalise("loading");
addEventListener("load", async () => {
  try {
    await check("loading");
    vandalise("loaded");
    await check("loaded");
  } catch (e) {
    problem("threw " + e);
  }
  tell("replaced", { answers, problems });
});
</script><body>vandalised</body>"""

# Floods the bridge: 100,000 version queries as fast as the page can post them, then
# messages of 64 MB: one that is no JSON, a greeting with a 64 MB name (a 64 MB answer)
# and an event with a 64 MB payload delivered back to the page.
FLOOD = """<!doctype html><meta charset="utf-8"><script>
const tell = (action, args = {}) => fetch("/harness", { method: "POST", body: JSON.stringify({ action, args }) });
const post = (request) => window.ipc.postMessage(typeof request === "string" ? request : JSON.stringify(request));
const COUNT = FLOOD_COUNT;
async function flood() {
  let answered = 0, refused = 0;
  let done;
  const finished = new Promise((resolve) => { done = resolve; });
  const answer = (value) => { if (value === "0.0.1") answered++; if (answered + refused === COUNT) done(); };
  const refuse = () => { refused++; if (answered + refused === COUNT) done(); };
  for (let i = 0; i < COUNT; i++) { window["_" + (1000000 + i)] = answer; window["_" + (2000000 + i)] = refuse; }
  const started = performance.now();
  for (let i = 0; i < COUNT; i++) {
    post({ cmd: "host", callback: 1000000 + i, error: 2000000 + i, __hostModule: "App", message: { cmd: "getAppVersion" } });
  }
  const posted = performance.now();
  await finished;
  for (let i = 0; i < COUNT; i++) { delete window["_" + (1000000 + i)]; delete window["_" + (2000000 + i)]; }
  return { answered, refused, postMs: Math.round(posted - started), totalMs: Math.round(performance.now() - started) };
}
async function huge() {
  const big = "x".repeat(64 << 20);
  const results = {};
  post("no JSON " + big);
  results.greeting = await window.__HOST__.invoke("greet", { name: big }).then((v) => v.length, (e) => "refused " + e);
  let delivered;
  const got = new Promise((resolve) => { delivered = resolve; });
  const stop = await window.__HOST__.event.listen("huge", (event) => delivered(event.payload.length));
  await window.__HOST__.event.emit("huge", big);
  results.event = await got;
  stop();
  results.after = await window.__HOST__.app.getVersion();
  return results;
}
addEventListener("load", async () => {
  try {
    await tell("phase", { name: "loaded" });
    await tell("measuredBefore");  // answered once the harness has measured the shell at rest
    await tell("phase", { name: "flood", result: await flood() });
    await tell("phase", { name: "settled", result: await window.__HOST__.app.getVersion() });
    await tell("proceed");  // answered once the harness has measured the shell after the flood
    await tell("phase", { name: "huge", result: await huge() });
  } catch (e) {
    tell("phase", { name: "error", result: String(e && e.stack || e) });
  }
});
</script><body>flood</body>"""


# Asks 3,000 questions at once; the page is served meanwhile, and the answers given one
# by one settle the questions in the order asked.
QUESTION_FLOOD = """<script>
registerCases("question flood", [{ name: "3,000 questions", timeout: 300000, run: async (t) => {
  const within = (promise, ms, what) => Promise.race([promise, new Promise((_, reject) =>
    setTimeout(() => reject(new Error(what + ": no answer within " + ms + " ms")), ms))]);
  const settled = [];
  for (let i = 0; i < 3000; i++) {
    window.__HOST__.dialog.ask("Question " + i, { title: "Flood " + i }).then((yes) => settled.push([i, yes]));
  }
  t.eq(await within(window.__HOST__.app.getVersion(), 60000, "the version"), "0.0.1");
  // Each question's request runs as a task of its own, so the queue need not show them in
  // the order asked: whichever one is shown must be the only one, and its answer its own.
  const expected = [];
  for (const [key, yes] of [["Return", true], ["Escape", false], ["Return", true]]) {
    const { title } = await t.harness("answerOnlyDialog", { key });
    expected.push([Number(title.replace("Flood ", "")), yes]);
    for (let waited = 0; settled.length < expected.length && waited < 30000; waited += 50) await t.sleep(50);
    t.deepEq(settled, expected, "settled after answering " + title);
    t.eq(await within(window.__HOST__.app.getVersion(), 60000, "the version"), "0.0.1");
  }
} }]);
</script>"""


def page(template, **values):
    text = template.replace("%TELL%", TELL).replace("%FIND%", FIND_NAMES)
    for key, value in values.items():
        text = text.replace(f"%{key.upper()}%", value)
    return text


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def settled_rss_kib(pid, bound_kib, timeout=30):
    """The process's resident size once it is under `bound_kib`, or after `timeout` seconds.
    The script engine of the UI process frees a decoded message on its own collection timer,
    about ten seconds later on a busy machine: what counts is that the memory comes back."""
    deadline = time.monotonic() + timeout
    while True:
        rss = rss_kib(pid)
        if rss < bound_kib or time.monotonic() > deadline:
            return rss
        time.sleep(0.5)


def steady_rss_kib(pid, span=1.0, tolerance_kib=2048, timeout=15):
    """The process's resident size once it has stopped moving (within `tolerance_kib` over
    `span` seconds), or after `timeout` seconds: the page and its engine at rest."""
    samples = []
    deadline = time.monotonic() + timeout
    while True:
        now, rss = time.monotonic(), rss_kib(pid)
        samples.append((now, rss))
        recent = [kib for at, kib in samples if at >= now - span]
        if now - samples[0][0] >= span and max(recent) - min(recent) <= tolerance_kib or now > deadline:
            return rss
        time.sleep(0.1)


class HostilePage(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.reports = queue.Queue()
        for action in ("landed", "reached", "arrived", "replaced", "phase", "pageError"):
            self.server.actions[action] = lambda action=action, **args: self.reports.put((action, args)) or {}

    def report(self, action, timeout=30):
        """The next report named `action` (others before it are a failure)."""
        try:
            got, args = self.reports.get(timeout=timeout)
        except queue.Empty:
            self.fail(f"no {action} report arrived")
        self.assertEqual(got, action, args)
        return args

    def test_frames_made_by_a_hostile_frame_reach_nothing(self):
        log = self.install_recording_handler()

        def opened_urls():
            if not os.path.exists(log):
                return {"urls": []}
            with open(log) as f:
                return {"urls": f.read().splitlines()}

        self.server.actions["openedUrls"] = opened_urls
        self.server.page("/hostile.html", HOSTILE_FRAME)
        self.server.page("/frame-attack.html", f"<!doctype html><script>const NAME = 'sandboxed-app-origin';"
                                               f"{ATTACK}</script>")
        self.server.page("/frame-attack-control.html", f"<!doctype html><script>const NAME = 'control';"
                                                       f"{ATTACK}</script>")
        self.run_page_cases([], extra_head=FRAMES_CASE)

    def test_documents_of_other_origins_get_no_bridge_and_no_events(self):
        # Each document lands as the window's top-level document while the start-up
        # update check is held back; then the check fails and its status event goes to
        # every window. The console's own second page is the control.
        self.server.routes["/go"] = lambda h: (302, {"Location": urllib.parse.parse_qs(
            urllib.parse.urlsplit(h.path).query)["to"][0]}, b"")
        self.server.routes["/sandboxed/"] = lambda h: (
            200, {"Content-Type": "text/html", "Content-Security-Policy": "sandbox allow-scripts"},
            page(LANDING, control="false").encode())
        self.server.page("/landing/", page(LANDING, control="false"))
        self.server.page("/admin/landing", page(LANDING, control="true"))
        landings = [
            ("control", APP_ORIGIN + "/admin/landing", APP_ORIGIN + "/admin/landing"),
            ("other port", OTHER_ORIGIN + "/landing/", OTHER_ORIGIN + "/landing/"),
            ("open redirect", APP_ORIGIN + "/go?to=" + urllib.parse.quote(OTHER_ORIGIN + "/landing/"),
             OTHER_ORIGIN + "/landing/"),
            ("sandboxed by the console", APP_ORIGIN + "/sandboxed/", APP_ORIGIN + "/sandboxed/"),
        ]
        for name, target, lands_on in landings:
            with self.subTest(name):
                landed = threading.Event()
                self.server.actions["landed"] = lambda landed=landed, **args: (
                    self.reports.put(("landed", args)), landed.set()) and {}
                self.server.routes[ENDPOINT] = lambda h, landed=landed: (landed.wait(30), (204, {}, b""))[1]
                self.server.page("/admin/", page(LEAVE_WITH_NAMES, target=json.dumps(target)))
                shell = self.start_shell()
                self.main_window = shell.main_window()
                arrival = self.report("landed")
                self.assertTrue(arrival["url"].startswith(lands_on), arrival)
                reached = self.report("reached")["reached"]
                if name == "control":
                    self.assertEqual(arrival["version"], {"ok": "0.0.1"})
                    self.assertEqual([r["what"] for r in reached], ["own listener"], reached)
                else:
                    self.assertEqual(arrival["version"], {"refused": SCOPE_REFUSAL.format(url=arrival["url"])})
                    self.assertEqual(reached, [])
                self.assertIsNone(shell.process.poll(), shell.error_output())
                self.stop_shells()

    def test_answers_and_events_stay_with_the_document_that_asked(self):
        self.server.page("/arrive/", page(ARRIVE_AFTER_PENDING))
        self.server.page("/admin/arrive/", page(ARRIVE_AFTER_PENDING))
        for name, target in [("same origin", APP_ORIGIN + "/admin/arrive/"), ("other origin", OTHER_ORIGIN + "/arrive/")]:
            with self.subTest(name):
                self.server.page("/admin/", page(LEAVE_PENDING, target=json.dumps(target)))
                shell = self.start_shell()
                self.main_window = shell.main_window()
                self.report("arrived")
                # The question asked by the document that left is answered now.
                self.assertEqual(self.answer_dialog(key="Return", title="Pending question")["title"], "Pending question")
                result = self.report("reached")
                self.assertEqual(result["reached"], [], "answers or events of the old document arrived")
                self.assertFalse(result["planted"] and "pending-listen" in result["planted"], result)
                self.assertIsNone(shell.process.poll(), shell.error_output())
                self.stop_shells()

    def test_page_that_replaces_globals_is_still_served(self):
        self.server.page("/admin/", REPLACE_GLOBALS)
        shell = self.start_shell()
        self.main_window = shell.main_window()
        result = self.report("replaced")
        self.assertEqual(result["problems"], [])
        for stage in ("loading", "loaded"):
            self.assertEqual(result["answers"][stage], {"version": {"ok": "0.0.1"}, "size": ["width", "height"],
                                                        "refused": "string", "greeting": True}, stage)
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def test_question_flood_shows_one_dialog_at_a_time(self):
        def answer_only_dialog(key):
            """Presses `key` in the one question dialog shown, and names it."""
            deadline = time.monotonic() + 60
            dialogs = []
            while not dialogs and time.monotonic() < deadline:
                dialogs = [w for w in self.display.windows(".") if w != self.main_window]
                time.sleep(0.1)
            titles = [self.display.xdotool("getwindowname", str(w), check=False).strip() for w in dialogs]
            if len(titles) != 1 or not titles[0].startswith("Flood "):
                raise AssertionError(f"expected one question on screen, found {len(titles)}: {titles[:5]}")
            time.sleep(0.3)  # let the dialog finish mapping before it gets keys
            self.display.xdotool("windowfocus", "--sync", str(dialogs[0]), check=False)
            self.display.xdotool("key", "--clearmodifiers", key)
            while dialogs[0] in self.display.windows(".") and time.monotonic() < deadline:
                time.sleep(0.1)
            return {"title": titles[0]}

        self.server.actions["answerOnlyDialog"] = answer_only_dialog
        shell, _ = self.run_page_cases([], timeout=360, extra_head=QUESTION_FLOOD)
        self.assertIsNone(shell.process.poll(), shell.error_output())

    def test_flood_and_huge_messages(self):
        # Under the sanitizer every allocation records its stack: a smaller flood proves the
        # same and keeps the run within its time.
        count = 20_000 if os.environ.get("ASAN_OPTIONS") else 100_000
        self.server.page("/admin/", FLOOD.replace("FLOOD_COUNT", str(count)))
        measured_before, measured = threading.Event(), threading.Event()
        self.server.actions["measuredBefore"] = lambda: measured_before.wait(60) and {}
        self.server.actions["proceed"] = lambda: measured.wait(60) and {}
        self.addCleanup(measured_before.set)
        self.addCleanup(measured.set)
        shell = self.start_shell()
        self.main_window = shell.main_window()
        pid = shell.process.pid
        samples = []
        sampling = threading.Event()

        def sample():
            while not sampling.is_set():
                try:
                    samples.append(rss_kib(pid))
                except OSError:
                    return
                time.sleep(0.1)

        threading.Thread(target=sample, daemon=True).start()
        self.addCleanup(sampling.set)
        self.assertEqual(self.report("phase")["name"], "loaded")
        baseline = steady_rss_kib(pid)
        samples.clear()
        measured_before.set()
        flood = self.report("phase", timeout=300)
        self.assertEqual(flood["name"], "flood", flood)
        self.assertEqual((flood["result"]["answered"], flood["result"]["refused"]), (count, 0), flood)
        flood_peak = max(samples)
        self.assertEqual(self.report("phase")["result"], "0.0.1")
        # The sanitizer keeps freed memory in quarantine: only the product build's figures count.
        settle = 0 if os.environ.get("ASAN_OPTIONS") else 30
        after_flood = settled_rss_kib(pid, baseline + 64 * 1024, settle)
        samples.clear()
        measured.set()
        huge = self.report("phase", timeout=300)
        self.assertEqual(huge["name"], "huge", huge)
        self.assertEqual(huge["result"], {"greeting": 7 + (64 << 20) + 31, "event": 64 << 20, "after": "0.0.1"})
        huge_peak = max(samples)
        after_huge = settled_rss_kib(pid, baseline + 128 * 1024, settle)
        self.assertIsNone(shell.process.poll(), shell.error_output())
        mib = lambda kib: f"{kib / 1024:.0f} MiB"
        print(f"\nshell memory: baseline {mib(baseline)}; {count:,} requests in {flood['result']['totalMs']} ms "
              f"(posted in {flood['result']['postMs']} ms), peak {mib(flood_peak)}, then {mib(after_flood)}; "
              f"64 MB messages peak {mib(huge_peak)}, then {mib(after_huge)}", file=sys.stderr)
        if not settle:
            return
        self.assertLess(after_flood - baseline, 64 * 1024, "memory did not come back after the flood")
        self.assertLess(after_huge - baseline, 128 * 1024, "memory did not come back after the 64 MB messages")


SIGN_IN_FRAMES = """<script>
registerCases("sign-in", [{ name: "a frame's sign-in challenge brings up no dialog", timeout: 30000, run: async (t) => {
  const load = (src) => new Promise((resolve) => {
    const frame = document.createElement("iframe");
    frame.onload = () => resolve(src);
    frame.src = src;
    document.body.appendChild(frame);
  });
  // Each frame's load ends with the server's own 401 answer; a dialog would hold it.
  await Promise.all([load("%OTHER%/signin?other"), load("/signin?app-frame")]);
} }]);
</script>""".replace("%OTHER%", OTHER_ORIGIN)

# A frame that starts a top-level load of the console's origin (slow to answer) and, while it
# is under way, loads an app-origin frame of its own that the server challenges.
BORROW_THE_LOAD = """<!doctype html><body><script>
top.location.href = "%APP%/slow";
setTimeout(() => {
  const frame = document.createElement("iframe");
  frame.onload = () => fetch("/harness", { method: "POST", body: JSON.stringify({ action: "answered" }) });
  frame.src = "%APP%/signin?during-the-top-load";
  document.body.appendChild(frame);
}, 500);
</script></body>""".replace("%APP%", harness.APP_ORIGIN)

CREDENTIALS = "Basic " + base64.b64encode(b"admin:secret").decode()


class SignIn(ShellTestCase):
    def challenge(self, realm):
        return 401, {"Content-Type": "text/html", "WWW-Authenticate": f'Basic realm="{realm}"'}, b"<p>401</p>"

    def test_frames_cannot_ask_for_credentials(self):
        asked = []

        def signin(handler):
            asked.append((handler.path, handler.headers.get("Authorization")))
            return self.challenge("Console session expired, sign in again")

        self.server.routes["/signin"] = signin
        self.run_page_cases([], extra_head=SIGN_IN_FRAMES)
        # Asked once each and never answered with credentials: the frames' loads ended with the
        # server's own 401 page, where the engine's sign-in sheet over the console would hold them.
        self.assertEqual(sorted(asked), [("/signin?app-frame", None), ("/signin?other", None)])

    def test_a_frame_cannot_borrow_a_top_level_load_it_started(self):
        asked, answered, release = [], threading.Event(), threading.Event()
        self.addCleanup(release.set)

        def signin(handler):
            asked.append((handler.path, handler.headers.get("Authorization")))
            return self.challenge("Console session expired, sign in again")

        def slow(handler):
            release.wait(20)
            return 200, {"Content-Type": "text/html"}, b"<p>slow</p>"

        self.server.routes["/signin"] = signin
        self.server.routes["/slow"] = slow
        self.server.page("/borrow", BORROW_THE_LOAD)
        self.server.actions["answered"] = lambda: answered.set() or {}
        self.server.page("/admin/", f'<!doctype html><iframe src="{OTHER_ORIGIN}/borrow"></iframe>')
        shell = self.start_shell()
        self.main_window = shell.main_window()
        # The frame's own load ends with the server's 401 page; a sheet would hold it.
        if not answered.wait(20):
            self.save_screenshot("held")
            self.fail("the frame's challenged load was held")
        self.assertEqual(asked, [("/signin?during-the-top-load", None)])

    def test_the_console_itself_still_asks(self):
        page = harness.console_page([], """<script>
registerCases("sign-in", [{ name: "signed in", run: async (t) => t.ok(true) }]);
</script>""")

        def admin(handler):
            if handler.headers.get("Authorization") != CREDENTIALS:
                return self.challenge("KESTAV console")
            return 200, {"Content-Type": "text/html; charset=utf-8"}, page.encode()

        self.server.routes["/admin/"] = admin
        shell = self.start_shell()
        self.main_window = shell.main_window()
        # The engine's sign-in sheet dims the whole page behind it; its user name field sits a
        # little right of the window's centre and is white once it is drawn (the dimming starts
        # before the sheet's fields can take keys).
        _, _, width, height = self.display.geometry(self.main_window)
        field = (width // 2 + 34, height // 2 - 17)

        def sheet_is_up():
            return (max(self.display.pixel(self.main_window, 10, 10)) < 160
                    and min(self.display.pixel(self.main_window, *field)) > 230)

        # On a slow (sanitized) build the sheet can look ready a moment before its fields take
        # keys, so a lost key shows as no sign-in: fill both fields afresh and try again.
        results = None
        for _ in range(3):
            harness.wait_for(sheet_is_up, timeout=30, what="the sign-in sheet")
            self.click(*field)
            for text, then in (("admin", "Tab"), ("secret", "Return")):
                self.display.xdotool("key", "--clearmodifiers", "ctrl+a")
                self.display.xdotool("type", "--delay", "50", text)
                self.display.xdotool("key", then)
            try:
                results = self.server.results.get(timeout=20)
                break
            except queue.Empty:
                self.save_screenshot("retry")
        if results is None:
            self.fail("the console did not sign in")
        self.assertEqual([r["ok"] for r in results], [True])


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
