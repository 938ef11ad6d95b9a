// The page bridge in the real shell: injected globals, __HOST_INVOKE__, answers of
// every size, the command modules' answers and refusals, page events both ways, and
// the page's Notification, alert, confirm, drag regions and link opener.
(() => {
  const ALLOWLIST = "https://kestav.invalid/docs/allowlist";
  const notAllowed = (feature) => `'${feature}' not in the allowlist (${ALLOWLIST})`;
  const notEnabled = (module) =>
    `The \`${module}\` module is not enabled. You must enable one of its APIs in the allowlist.`;
  const PATTERN_FAILURE = "shell error: failed to open: Scoped command argument at position 0 was found, " +
    "but failed regex validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";
  const GREETING_TAIL = "! You've been greeted from C++!";

  const invoke = (cmd, args) => window.__HOST_INVOKE__(cmd, args);
  const call = (module, message) => invoke("host", { __hostModule: module, message });
  const manage = (type, label) => call("Window", { cmd: "manage", data: label === undefined ? { cmd: { type } } : { label, cmd: { type } } });
  const greet = (name) => invoke("greet", { name });
  const listen = (event, handler, windowLabel = null) =>
    call("Event", { cmd: "listen", event, windowLabel, handler: window.__HOST__.transformCallback(handler) });
  const unlisten = (event, eventId) => call("Event", { cmd: "unlisten", event, eventId });
  const emit = (event, payload, windowLabel) => call("Event", { cmd: "emit", event, windowLabel, payload });

  // Resolves with the first `count` events delivered to a fresh listener for `event`.
  async function collect(event, count, action) {
    const seen = [];
    let done;
    const finished = new Promise((resolve) => { done = resolve; });
    const id = await listen(event, (e) => {
      seen.push(e);
      if (seen.length === count) done();
    });
    await action(id);
    await finished;
    await unlisten(event, id);
    return { id, seen };
  }

  // A string of `length` characters: plain ones with the awkward ones sprinkled in.
  function awkward(length) {
    const piece = "ab'c\\d\"e\u2028f</script>g管h\u0000i\n";
    return piece.repeat(Math.ceil(length / piece.length)).slice(0, length);
  }

  registerCases("bridge", [
    {
      name: "injected globals have their kinds and contents",
      run: async (t) => {
        for (const name of ["__HOST_POST_MESSAGE__", "__HOST_METADATA__", "__HOST_PATTERN__", "__HOST_IPC__", "ipc"]) {
          const d = Object.getOwnPropertyDescriptor(window, name);
          t.ok(d, name + " exists");
          t.deepEq([d.writable, d.configurable], [false, false], name + " is read-only");
        }
        t.deepEq(window.__HOST_METADATA__, { __windows: [{ label: "main" }], __currentWindow: { label: "main" } });
        t.deepEq(window.__HOST_PATTERN__, { pattern: "brownfield" });
        t.ok(Object.isFrozen(window.__HOST_PATTERN__), "pattern frozen");
        t.ok(Object.isFrozen(window.__HOST_IPC__), "IPC function frozen");
        t.eq(typeof window.__HOST__.transformCallback, "function", "transformCallback on __HOST__");
        t.eq(Object.getOwnPropertyDescriptor(window, "__HOST_INVOKE__").writable, true, "invoke is ordinary");
      },
    },
    {
      name: "__HOST_INVOKE__ keeps the field order, rejects bad commands, sends Maps as objects",
      run: async (t) => {
        const args = { name: "x" };
        let answer;
        const [request] = t.captureRequests(() => { answer = invoke("greet", args); });
        t.deepEq(Object.keys(request.json), ["name", "cmd", "callback", "error"], "string form");
        t.eq(args.cmd, "greet", "the caller's object gets cmd");
        t.eq(await answer, "Hello, x" + GREETING_TAIL);

        const [objectForm] = t.captureRequests(() => { answer = invoke({ cmd: "greet", name: "y" }); });
        t.deepEq(Object.keys(objectForm.json), ["cmd", "name", "callback", "error"], "object form");
        t.eq(await answer, "Hello, y" + GREETING_TAIL);

        let rejected;
        const none = t.captureRequests(() => { rejected = invoke(42); });
        t.eq(none.length, 0, "nothing posted for 42");
        const error = await t.rejects(rejected);
        t.ok(error instanceof Error, "an Error");
        t.eq(error.message, "Invalid argument type.");

        const [withMap] = t.captureRequests(() => {
          invoke("greet", { name: "m", map: new Map([["a", 1], ["b", new Map([["c", [2]]])]]), set: new Set([1]) });
        });
        t.deepEq(withMap.json.map, { a: 1, b: { c: [2] } }, "Map as object");
        t.deepEq(withMap.json.set, {}, "Set as empty object");
      },
    },
    {
      name: "greet answers and refuses with the product's texts",
      run: async (t) => {
        t.eq(await greet("管理端 'x' \"y\" \\ \u2028"), "Hello, 管理端 'x' \"y\" \\ \u2028" + GREETING_TAIL);
        t.eq(await t.rejects(invoke("greet", {})),
          "invalid args `name` for command `greet`: command greet missing required key name");
        t.eq(await t.rejects(greet(42)),
          "invalid args `name` for command `greet`: invalid type: integer `42`, expected a string");
        t.eq(await t.rejects(invoke("Greet", { name: "x" })), "command Greet not found");
        t.eq(await t.rejects(invoke("plugin:store|load", {})), "plugin store not found");
      },
    },
    {
      name: "answers of 10,240, 10,241 and 20,000 bytes arrive unchanged",
      run: async (t) => {
        const fixed = JSON.stringify("Hello, " + GREETING_TAIL).length;
        for (const size of [10240, 10241, 20000]) {
          const name = "x".repeat(size - fixed);
          const answer = await greet(name);
          t.eq(JSON.stringify(answer).length, size, "answer size");
          t.eq(answer, "Hello, " + name + GREETING_TAIL, "answer of " + size);
        }
        const tricky = awkward(20000);
        t.eq(await greet(tricky), "Hello, " + tricky + GREETING_TAIL, "awkward characters");
      },
    },
    {
      name: "event payloads of 10,240, 10,241 and 20,000 bytes arrive unchanged",
      run: async (t) => {
        for (const size of [10240, 10241, 20000]) {
          const payload = { k: awkward(100) };
          payload.k += "x".repeat(size - JSON.stringify(payload).length);
          t.eq(JSON.stringify(payload).length, size, "payload size");
          const { seen } = await collect("bridge-sizes", 1, () => emit("bridge-sizes", payload));
          t.deepEq(seen[0].payload, payload, "payload of " + size);
        }
      },
    },
    {
      name: "a 16 MB payload makes the round trip",
      timeout: 120000,
      run: async (t) => {
        const payload = { data: awkward(16 * 1024 * 1024) };
        const { seen } = await collect("bridge-large", 1, () => emit("bridge-large", payload));
        t.eq(seen[0].payload.data.length, payload.data.length, "length");
        t.ok(seen[0].payload.data === payload.data, "content");
      },
    },
    {
      name: "App, Notification and Window queries answer",
      run: async (t) => {
        t.eq(await call("App", { cmd: "getAppVersion" }), "0.0.1");
        t.eq(await call("App", { cmd: "getAppName" }), "KESTAV管理端");
        t.eq(await call("App", { cmd: "getHostVersion" }), "1.3.0");
        t.eq(await call("Notification", { cmd: "requestNotificationPermission" }), "denied");
        t.eq(await call("Notification", { cmd: "isNotificationPermissionGranted" }), false);

        const isSize = (v) => Number.isInteger(v.width) && Number.isInteger(v.height) && v.width > 0;
        const isPosition = (v) => Number.isInteger(v.x) && Number.isInteger(v.y);
        const isMonitor = (m) => (m.name === null || typeof m.name === "string") && isSize(m.size) &&
          isPosition(m.position) && typeof m.scaleFactor === "number";
        const checks = {
          scaleFactor: (v) => typeof v === "number" && v > 0,
          innerPosition: isPosition, outerPosition: isPosition, innerSize: isSize, outerSize: isSize,
          isFullscreen: (v) => v === false, isMinimized: (v) => v === false, isMaximized: (v) => typeof v === "boolean",
          isDecorated: (v) => v === true, isResizable: (v) => v === true, isVisible: (v) => v === true,
          title: (v) => v === "KESTAV管理端",
          currentMonitor: (v) => v === null || isMonitor(v),
          primaryMonitor: (v) => v === null || isMonitor(v),
          availableMonitors: (v) => Array.isArray(v) && v.length >= 1 && v.every(isMonitor),
          theme: (v) => v === "light" || v === "dark",
        };
        for (const [type, check] of Object.entries(checks)) t.ok(check(await manage(type)), type);
        t.deepEq(await manage("innerSize", "main"), await manage("innerSize"), "label main is the caller");
        t.deepEq(await manage("innerSize", ""), await manage("innerSize"), "empty label is the caller");
        t.eq(await t.rejects(manage("innerSize", "other")), "webview not found: invalid label or it was closed");
      },
    },
    {
      name: "refusals carry the fixed texts",
      run: async (t) => {
        const cases = [
          [call("App", { cmd: "show" }), notAllowed("app > show")],
          [call("App", { cmd: "App" }), notEnabled("App")],
          [call("Window", { cmd: "createWebview", options: {} }), notAllowed("window > create")],
          [manage("setTitle"), notAllowed("window > setTitle")],
          [manage("setFocus"), notAllowed("window")],
          [manage("__toggleMaximize"), notAllowed("window > maximize and window > unmaximize")],
          [manage("Window"), notEnabled("Window")],
          [call("Shell", { cmd: "execute", program: "sh", args: [] }), notAllowed("shell > execute or shell > sidecar")],
          [call("Shell", { cmd: "open", path: "tel:1" }), PATTERN_FAILURE],
          [call("Shell", { cmd: "open", path: "https://xy", with: "edge" }), "unknown program name: edge"],
          [call("Dialog", { cmd: "confirmDialog", message: "m" }), notAllowed("dialog > confirm")],
          [call("Notification", { cmd: "notification", options: { title: "t" } }), notAllowed("notification > all")],
          [call("Fs", { cmd: "readTextFile", path: "a" }), notEnabled("Fs")],
          [call("fs", { cmd: "readTextFile", path: "a" }), notEnabled("fs")],
          [call("Event", { cmd: "listen", event: "a b", handler: 1 }),
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."],
          [call("Event", { cmd: "emit", event: "a", windowLabel: "it's" }),
            "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`."],
        ];
        for (const [promise, text] of cases) t.eq(await t.rejects(promise), text);
      },
    },
    {
      name: "shell open hands a passing URL to the system",
      run: async (t) => {
        t.eq(await call("Shell", { cmd: "open", path: "https://example.com/bridge" }), null);
      },
    },
    {
      name: "askDialog asks in a native dialog titled with the product name",
      timeout: 30000,
      run: async (t) => {
        const answer = call("Dialog", { cmd: "askDialog", message: "Proceed?", buttonLabels: ["Go", "Stay"] });
        const dialog = await t.harness("answerDialog", { key: "Escape" });
        t.eq(dialog.title, "KESTAV管理端", "dialog title");
        t.eq(await answer, false, "cancelled");
      },
    },
    {
      name: "events: emit to self, last-registered listener first, unlisten twice",
      run: async (t) => {
        const order = [];
        // Every handler gets the same event object, its id set for that handler: copy it.
        const record = (who) => (e) => order.push([who, { ...e }]);
        const first = await listen("bridge-order", record("first"));
        const second = await listen("bridge-order", record("second"));
        const filtered = await listen("bridge-order", record("other"), "other");
        t.ok(Number.isSafeInteger(first) && first >= 0, "listener id is a safe integer");
        t.eq(await emit("bridge-order", { n: 1 }), null, "emit answers null");
        await t.sleep(50);
        t.deepEq(order.map(([who, e]) => [who, e.id, e.event, e.windowLabel, e.payload]), [
          ["second", second, "bridge-order", "main", { n: 1 }],
          ["first", first, "bridge-order", "main", { n: 1 }]], "order and event objects");
        t.eq(await unlisten("bridge-order", second), null, "unlisten");
        t.eq(await unlisten("bridge-order", second), null, "unlisten again");
        await unlisten("bridge-order", filtered);
        order.length = 0;
        await emit("bridge-order", null);
        await t.sleep(50);
        t.deepEq(order.map(([who, e]) => [who, e.payload]), [["first", null]], "only the first is left");
        await unlisten("bridge-order", first);

        order.length = 0;
        const empty = await listen("", (e) => order.push(["empty", e.event]));
        t.eq(await emit("", 1, "nobody"), null, "a label that names no window");
        await emit("", 2, "main");
        await t.sleep(50);
        t.deepEq(order, [["empty", ""]], "empty name, delivered only to main");
        await unlisten("", empty);
      },
    },
    {
      name: "the page's Notification, alert and confirm",
      run: async (t) => {
        await t.sleep(100);
        t.eq(Notification.permission, "denied", "permission settled");
        let thrown = null;
        try {
          Notification.permission = "granted";
        } catch (error) {
          thrown = error;
        }
        t.ok(thrown instanceof Error && thrown.message === "Readonly property", "read-only permission");
        t.eq(await Notification.requestPermission(), "denied");
        const [sent] = t.captureRequests(() => new Notification("Hi", { body: "b" }));
        t.deepEq(sent.json.message, { cmd: "notification", options: { body: "b", title: "Hi" } }, "notification request");

        let result = "unset";
        const [alertRequest] = t.captureRequests(() => { result = window.alert(42); });
        t.eq(result, undefined, "alert returns nothing");
        t.deepEq(alertRequest.json.message, { cmd: "messageDialog", message: "42" });
        const confirmed = window.confirm("Sure?");
        t.ok(confirmed && typeof confirmed.then === "function", "confirm returns a Promise");
        t.eq(await t.rejects(confirmed), notAllowed("dialog > confirm"));
      },
    },
    {
      // Answers that come back together reach the engine as one script: one that throws
      // must not cost the others theirs.
      name: "an answer function that throws keeps no other answer from arriving",
      run: async (t) => {
        const request = (callback) => JSON.stringify({ cmd: "host", callback, error: callback + 1,
          __hostModule: "App", message: { cmd: "getAppVersion" } });
        const answered = [];
        const base = 4000000000;
        for (let i = 0; i < 200; i++) {
          window["_" + (base + 2 * i)] = (value) => {
            answered.push(value);
            if (i % 2 === 0) throw new Error("the page's own callback failed");
          };
        }
        for (let i = 0; i < 200; i++) window.ipc.postMessage(request(base + 2 * i));
        for (let waited = 0; answered.length < 200 && waited < 10000; waited += 50) await t.sleep(50);
        t.eq(answered.length, 200, "every answer arrived");
        t.ok(answered.every((value) => value === "0.0.1"), "with its value");
        for (let i = 0; i < 200; i++) delete window["_" + (base + 2 * i)];
      },
    },
    {
      // The shell answers every request; one whose answer function the page no longer
      // has (as after a reload) only leaves a warning.
      name: "an answer whose function is gone warns in the console",
      run: async (t) => {
        const warned = [];
        const original = console.warn;
        console.warn = (...args) => warned.push(args);
        try {
          window.ipc.postMessage(JSON.stringify({ cmd: "greet", name: "x", callback: 3000000001, error: 3000000002 }));
          window.ipc.postMessage(JSON.stringify({ cmd: "host", callback: 3000000003, error: 3000000004,
            __hostModule: "App", message: { cmd: "getAppVersion" } }));
          for (let waited = 0; warned.length < 2 && waited < 5000; waited += 50) await t.sleep(50);
        } finally {
          console.warn = original;
        }
        const warning = (id) => [`[KESTAV管理端] Couldn't find callback id ${id} in window. ` +
          "This happens when the page is reloaded while the native side is still running an asynchronous operation."];
        t.deepEq(warned, [warning(3000000001), warning(3000000003)]);
      },
    },
    {
      name: "a malformed message logs one JSON error in the console",
      run: async (t) => {
        const logged = [];
        const original = console.error;
        console.error = (...args) => logged.push(args);
        try {
          window.ipc.postMessage("not json");
          window.ipc.postMessage('{"callback":1,"error":2}');
          await t.sleep(300);
        } finally {
          console.error = original;
        }
        t.eq(logged.length, 2, "two errors");
        t.ok(logged[0].length === 1 && logged[0][0].startsWith("JSON error: "), "first");
        t.eq(logged[1][0], "JSON error: missing field `cmd` at line 1 column 24");
      },
    },
    {
      name: "drag regions send startDragging or __toggleMaximize and hide the event",
      run: async (t) => {
        const region = document.createElement("div");
        region.setAttribute("data-host-drag-region", "");
        document.body.appendChild(region);
        let seenByPage = 0;
        const pageListener = () => { seenByPage += 1; };
        document.addEventListener("mousedown", pageListener);
        try {
          const press = (detail, buttons) => t.captureRequests(() => region.dispatchEvent(
            new MouseEvent("mousedown", { bubbles: true, cancelable: true, detail, buttons })));
          const [single] = press(1, 1);
          t.deepEq(single.json.message, { cmd: "manage", data: { cmd: { type: "startDragging" } } });
          const [double] = press(2, 1);
          t.deepEq(double.json.message.data.cmd.type, "__toggleMaximize");
          t.eq(seenByPage, 0, "hidden from later listeners");
          t.eq(press(1, 2).length, 0, "secondary button");
          t.eq(seenByPage, 1, "secondary button reaches the page");
        } finally {
          document.removeEventListener("mousedown", pageListener);
          region.remove();
        }
      },
    },
    {
      name: "the link opener intercepts blank-target web and contact links only",
      run: async (t) => {
        const box = document.createElement("div");
        box.innerHTML = '<a id="l1" target="_blank" href="tel:1"><span id="s1">tel</span></a>' +
          '<a id="l2" target="_self" href="#here">self</a>' +
          '<a id="l3" target="_blank" href="ftp://xy/">ftp</a>' +
          '<a id="l4" target="_blank" href="mailto:a">mail</a>';
        document.body.appendChild(box);
        // Keeps the engine from following the links this test does not expect to be taken.
        const stay = (event) => event.preventDefault();
        box.querySelector("#l2").addEventListener("click", stay);
        box.querySelector("#l3").addEventListener("click", stay);
        try {
          let event;
          const click = (id) => t.captureRequests(() => {
            event = new MouseEvent("click", { bubbles: true, cancelable: true });
            box.querySelector(id).dispatchEvent(event);
          });
          const [opened] = click("#s1");
          t.deepEq(opened.json.message, { cmd: "open", path: "tel:1" }, "span inside an anchor");
          t.ok(event.defaultPrevented, "click cancelled");
          t.eq(click("#l2").length, 0, "target _self");
          t.eq(click("#l3").length, 0, "ftp:");
          const [mail] = click("#l4");
          t.eq(mail.json.message.path, "mailto:a", "mailto");
        } finally {
          box.remove();
        }
      },
    },
  ]);
})();
