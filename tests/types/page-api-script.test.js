// The page API script's own logic on the paths the real shell never takes (it refuses
// Http and Shell execute, and emits no "UPTODATE", "DONE" or update-available), driven
// through a fake bridge at the script's only seam, `window.__HOST_IPC__`.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");

const SCRIPT = require("./page-api-source.js");

// Loads a fresh page API; the returned bridge answers and delivers like the shell would.
function loadPageApi() {
  globalThis.window = globalThis;
  globalThis.navigator = { appVersion: "5.0 (X11)", userAgent: "Mozilla/5.0 (X11)" };
  window.__HOST_METADATA__ = { __windows: [{ label: "main" }], __currentWindow: { label: "main" } };
  const sent = [];
  window.__HOST_IPC__ = (request) => sent.push(JSON.parse(JSON.stringify(request)));
  new Function(SCRIPT)();
  const call = (id, value) => window["_" + id](value);
  const bridge = {
    sent,
    messages: () => sent.map((request) => request.message),
    last: () => sent[sent.length - 1],
    resolve: (request, value) => call(request.callback, value),
    reject: (request, value) => call(request.error, value),
    // Answers a listen request with `eventId` and returns a function delivering payloads to it.
    acceptListen: (request, eventId) => {
      call(request.callback, eventId);
      const { event, handler } = request.message;
      return (payload, windowLabel = null) => call(handler, { event, windowLabel, payload, id: eventId });
    },
  };
  return { host: window.__HOST__, bridge };
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

test("a client's JSON answer is parsed by these rules", async () => {
  const cases = [
    // [status, body text, expected data or expected error pattern]
    [200, '{"a":1}', { a: 1 }],
    [200, "", {}],
    [200, "oops", /Failed to parse response `oops` as JSON.*ResponseType\.Text.*ResponseType\.Binary/],
    [404, "not json", "not json"],
    [404, "", ""],
    [500, '{"e":1}', { e: 1 }],
  ];
  for (const [status, body, expected] of cases) {
    const { host, bridge } = loadPageApi();
    const response = new host.http.Client(1).get("https://x.invalid/");
    assert.equal(bridge.last().message.options.responseType, host.http.ResponseType.Text);
    bridge.resolve(bridge.last(), { url: "https://x.invalid/", status, headers: {}, rawHeaders: {}, data: body });
    if (expected instanceof RegExp) {
      await assert.rejects(response, expected);
    } else {
      const result = await response;
      assert.deepEqual([result.ok, result.data], [status < 300, expected], `${status} ${body}`);
    }
  }
});

test("a Text or Binary answer is left as it came", async () => {
  for (const responseType of [2, 3]) {
    const { host, bridge } = loadPageApi();
    const response = new host.http.Client(1).request({ url: "u", responseType });
    assert.equal(bridge.last().message.options.responseType, responseType);
    bridge.resolve(bridge.last(), { url: "u", status: 200, headers: {}, rawHeaders: {}, data: "x" });
    assert.equal((await response).data, "x");
  }
});

test("fetch shares one client and creates it again after a failure", async () => {
  const { host, bridge } = loadPageApi();
  const failed = host.http.fetch("a");
  bridge.reject(bridge.last(), "refused");
  await assert.rejects(failed, (reason) => reason === "refused");

  const first = host.http.fetch("a");
  const second = host.http.fetch("b", { method: "POST" });
  const creations = bridge.messages().filter((message) => message.cmd === "createClient");
  assert.equal(creations.length, 2, "one creation per attempt");
  bridge.resolve(bridge.last(), 9);
  await tick();
  const requests = bridge.messages().filter((message) => message.cmd === "httpRequest");
  assert.deepEqual(requests.map((m) => [m.client, m.options.method, m.options.url]), [[9, "GET", "a"], [9, "POST", "b"]]);
  for (const request of bridge.sent.slice(-2)) bridge.resolve(request, { url: "", status: 200, data: "1" });
  assert.deepEqual([(await first).data, (await second).data], [1, 1]);
});

// Starts checkUpdate and answers both listen requests; returns the delivery functions.
async function startedCheck(bridge, host) {
  const result = host.updater.checkUpdate();
  const [availableListen, statusListen] = bridge.sent;
  const deliverAvailable = bridge.acceptListen(availableListen, 11);
  const deliverStatus = bridge.acceptListen(statusListen, 12);
  await tick();
  assert.deepEqual(bridge.last().message, { cmd: "emit", event: "host://update" });
  bridge.resolve(bridge.last(), null);
  return { result, deliverAvailable, deliverStatus };
}

test("checkUpdate settles from the update events and stops listening to the status", async () => {
  const outcomes = [
    [(d) => d.deliverStatus({ status: "UPTODATE", error: null }), { shouldUpdate: false }],
    [(d) => d.deliverAvailable({ version: "0.0.2" }), { manifest: { version: "0.0.2" }, shouldUpdate: true }],
    [(d) => d.deliverStatus({ status: "ERROR", error: "No updates available" }), "No updates available"],
  ];
  for (const [deliver, expected] of outcomes) {
    const { host, bridge } = loadPageApi();
    const check = await startedCheck(bridge, host);
    deliver(check);
    if (typeof expected === "string") await assert.rejects(check.result, (reason) => reason === expected);
    else assert.deepEqual(await check.result, expected);
    assert.ok(bridge.messages().some((m) => m.cmd === "unlisten" && m.event === "host://update-status" && m.eventId === 12));
  }
});

test("a status delivered before the listen answer still ends the listening", async () => {
  const { host, bridge } = loadPageApi();
  const result = host.updater.installUpdate();
  const listen = bridge.last();
  window["_" + listen.message.handler]({ event: "host://update-status", windowLabel: null, payload: { status: "ERROR", error: "e" }, id: 3 });
  bridge.resolve(listen, 3);
  await assert.rejects(result, (reason) => reason === "e");
  assert.deepEqual(bridge.messages().map((m) => m.cmd), ["listen", "unlisten"], "no emit after settling");
});

test("installUpdate resolves on DONE and ignores other statuses", async () => {
  const { host, bridge } = loadPageApi();
  let settled = false;
  const result = host.updater.installUpdate().then(() => (settled = true));
  const deliver = bridge.acceptListen(bridge.sent[0], 5);
  await tick();
  assert.deepEqual(bridge.last().message, { cmd: "emit", event: "host://update-install" });
  deliver({ status: "PENDING", error: null });
  await tick();
  assert.equal(settled, false);
  deliver({ status: "DONE", error: null });
  await result;
  assert.deepEqual(bridge.last().message, { cmd: "unlisten", event: "host://update-status", eventId: 5 });
});

test("once calls its handler once and unlistens with the event's id", async () => {
  const { host, bridge } = loadPageApi();
  const seen = [];
  host.event.once("e", (event) => seen.push(event.payload));
  const deliver = bridge.acceptListen(bridge.last(), 77);
  deliver(1);
  deliver(2); // arrived before the unlisten request was carried out
  assert.deepEqual(seen, [1]);
  assert.deepEqual(bridge.messages().filter((m) => m.cmd === "unlisten"), [{ cmd: "unlisten", event: "e", eventId: 77 }]);
});

test("a listener's answer function goes once it is stopped, once it has fired, or when it is refused", async () => {
  const { host, bridge } = loadPageApi();
  const answerFunctions = () => Object.getOwnPropertyNames(window).filter((name) => /^_\d+$/.test(name));
  const before = answerFunctions();

  const listening = host.event.listen("e", () => {});
  const listen = bridge.last();
  bridge.resolve(listen, 7);
  const stop = await listening;
  const stopped = stop();
  assert.equal(typeof window["_" + listen.message.handler], "function", "kept while the unlisten is on its way");
  bridge.resolve(bridge.last(), null);
  assert.equal(await stopped, null);
  assert.equal(window["_" + listen.message.handler], undefined);

  host.event.once("e", () => {});
  const once = bridge.last();
  bridge.acceptListen(once, 8)(1);
  bridge.resolve(bridge.last(), null);
  await tick();
  assert.equal(window["_" + once.message.handler], undefined);

  const refused = host.event.listen("a b", () => {});
  const refusedListen = bridge.last();
  bridge.reject(refusedListen, "Event name must include only alphanumeric characters");
  await assert.rejects(refused);
  assert.equal(window["_" + refusedListen.message.handler], undefined);
  assert.deepEqual(answerFunctions(), before);
});

test("window events are rebuilt for the handler", async () => {
  const { host, bridge } = loadPageApi();
  const w = host.window.getCurrent();
  const seen = [];
  w.onResized((event) => seen.push(event.payload));
  bridge.acceptListen(bridge.last(), 1)({ width: 10, height: 20 }, "main");
  w.onFocusChanged((event) => seen.push(event.payload));
  const [focus, blur] = bridge.sent.slice(-2);
  bridge.acceptListen(focus, 2)(null, "main");
  bridge.acceptListen(blur, 3)(null, "main");
  const dropped = w.onFileDropEvent((event) => seen.push(event.payload));
  const [drop, hover, cancelled] = bridge.sent.slice(-3);
  bridge.acceptListen(drop, 4)(["/a"], "main");
  bridge.acceptListen(hover, 5)(["/b"], "main");
  bridge.acceptListen(cancelled, 6)(null, "main");
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    { type: "Physical", width: 10, height: 20 }, true, false,
    { type: "drop", paths: ["/a"] }, { type: "hover", paths: ["/b"] }, { type: "cancel" }]);
  assert.ok(seen[0] instanceof host.window.PhysicalSize);

  const stop = await dropped;
  const stopping = stop();
  const unlistens = bridge.sent.slice(-3);
  assert.deepEqual(unlistens.map((r) => r.message.eventId), [4, 5, 6], "one function stops all three");
  unlistens.forEach((request) => bridge.resolve(request, null));
  await stopping;
});

test("a close request closes the window unless the handler prevents it", async () => {
  for (const prevent of [false, true]) {
    const { host, bridge } = loadPageApi();
    host.window.getCurrent().onCloseRequested(async (event) => {
      if (prevent) event.preventDefault();
    });
    bridge.acceptListen(bridge.last(), 1)(null, "main");
    await tick();
    const closing = bridge.messages().some((m) => m.cmd === "manage" && m.data.cmd.type === "close");
    assert.equal(closing, !prevent);
  }
});

test("a command's process events reach its listeners and execute collects them", async () => {
  const { host, bridge } = loadPageApi();
  const output = new host.shell.Command("tool", ["-v"]).execute();
  const spawn = bridge.last();
  bridge.resolve(spawn, 42);
  const emitProcess = (event, payload) => window["_" + spawn.message.onEventFn]({ event, payload });
  emitProcess("Stdout", "a");
  emitProcess("Stderr", "c");
  emitProcess("Stdout", "b");
  emitProcess("Terminated", { code: 0, signal: null });
  assert.deepEqual(await output, { code: 0, signal: null, stdout: "a\nb", stderr: "c" });

  const failing = new host.shell.Command("tool").execute();
  window["_" + bridge.last().message.onEventFn]({ event: "Error", payload: "spawn failed" });
  await assert.rejects(failing, (reason) => reason === "spawn failed");

  const child = host.shell.Command.sidecar("tool").spawn();
  bridge.resolve(bridge.last(), 7);
  assert.equal((await child).pid, 7);
});

test("binary files come back as bytes; a missing monitor stays null", async () => {
  const { host, bridge } = loadPageApi();
  const bytes = host.fs.readBinaryFile("b");
  bridge.resolve(bridge.last(), [1, 2, 255]);
  assert.deepEqual(await bytes, Uint8Array.from([1, 2, 255]));
  const monitor = host.window.currentMonitor();
  bridge.resolve(bridge.last(), null);
  assert.equal(await monitor, null);
});

test("without metadata appWindow warns and refers to main", () => {
  const warnings = [];
  const warn = console.warn;
  console.warn = (text) => warnings.push(text);
  try {
    globalThis.window = globalThis;
    delete window.__HOST_METADATA__;
    new Function(SCRIPT)();
    assert.equal(window.__HOST__.window.appWindow.label, "main");
    assert.equal(warnings.length, 1);
  } finally {
    console.warn = warn;
  }
});
