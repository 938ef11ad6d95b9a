// The page API object in the real shell: the exact request each member sends, and the
// answers of the native side for the behaviours this product carries out or refuses.
(() => {
  const host = () => window.__HOST__;
  const ALLOWLIST = "https://kestav.invalid/docs/allowlist";
  const notAllowed = (feature) => `'${feature}' not in the allowlist (${ALLOWLIST})`;
  const notEnabled = (module) =>
    `The \`${module}\` module is not enabled. You must enable one of its APIs in the allowlist.`;

  // Callback identifiers are random: compare requests with every identifier set to 0.
  const ID_FIELDS = ["callback", "error", "handler", "onEventFn"];
  function normalised(value) {
    if (Array.isArray(value)) return value.map(normalised);
    if (value === null || typeof value !== "object") return value;
    const copy = {};
    for (const [key, field] of Object.entries(value)) copy[key] = ID_FIELDS.includes(key) ? 0 : normalised(field);
    return copy;
  }
  const requestTexts = (requests) => requests.map((request) => JSON.stringify(normalised(request.json)));
  const moduleRequest = (module, message) =>
    `{"cmd":"host","callback":0,"error":0,"__hostModule":"${module}","message":${message}}`;

  // The requests below may reach the shell; none of them has an effect outside the page
  // (setters and other modules are refused), and every listener is removed again.
  function quietly(result) {
    if (result && typeof result.then === "function") {
      result.then((value) => typeof value === "function" && value()).catch(() => {});
    }
  }

  const noop = () => {};
  const manage = (type, rest = "") => `{"cmd":"manage","data":{"label":"main","cmd":{"type":"${type}"${rest}}}}`;
  const directories = {
    appDir: 21, appConfigDir: 21, appDataDir: 22, appLocalDataDir: 23, appCacheDir: 24, appLogDir: 25,
    logDir: 25, audioDir: 1, cacheDir: 2, configDir: 3, dataDir: 4, localDataDir: 5, desktopDir: 6,
    documentDir: 7, downloadDir: 8, executableDir: 9, fontDir: 10, homeDir: 11, pictureDir: 12,
    publicDir: 13, runtimeDir: 14, templateDir: 15, videoDir: 16, resourceDir: 17,
  };
  const plainWindowQueries = [
    "scaleFactor", "isFullscreen", "isMinimized", "isMaximized", "isDecorated", "isResizable", "isVisible",
    "title", "theme", "innerPosition", "outerPosition", "innerSize", "outerSize", "center", "maximize",
    "unmaximize", "toggleMaximize", "minimize", "unminimize", "show", "hide", "setFocus", "startDragging",
  ];

  // [what is called, the call, the module (null: a plain command), the message texts it posts]
  const requestTable = () => {
    const h = host();
    const w = h.window.getCurrent();
    const { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition } = h.window;
    return [
      ["invoke", () => h.invoke("greet", { name: "x" }), null, ['{"cmd":"greet","callback":0,"error":0,"name":"x"}']],
      ["invoke, argument cmd wins", () => h.host.invoke("greet", { name: "x", cmd: "other" }), null,
        ['{"cmd":"other","callback":0,"error":0,"name":"x"}']],
      ["app.getVersion", () => h.app.getVersion(), "App", ['{"cmd":"getAppVersion"}']],
      ["app.getName", () => h.app.getName(), "App", ['{"cmd":"getAppName"}']],
      ["app.getHostVersion", () => h.app.getHostVersion(), "App", ['{"cmd":"getHostVersion"}']],
      ["app.show", () => h.app.show(), "App", ['{"cmd":"show"}']],
      ["app.hide", () => h.app.hide(), "App", ['{"cmd":"hide"}']],
      ["cli.getMatches", () => h.cli.getMatches(), "Cli", ['{"cmd":"cliMatches"}']],
      ["clipboard.writeText", () => h.clipboard.writeText("hi"), "Clipboard", ['{"cmd":"writeText","data":"hi"}']],
      ["clipboard.readText", () => h.clipboard.readText(), "Clipboard", ['{"cmd":"readText","data":null}']],
      ["dialog.open", () => h.dialog.open({ multiple: true }), "Dialog", ['{"cmd":"openDialog","options":{"multiple":true}}']],
      ["dialog.save", () => h.dialog.save(), "Dialog", ['{"cmd":"saveDialog","options":{}}']],
      ["dialog.message, title string", () => h.dialog.message("m", "T"), "Dialog",
        ['{"cmd":"messageDialog","message":"m","title":"T"}']],
      ["dialog.message, options", () => h.dialog.message(42, { title: "T", type: "warning", okLabel: "Go" }), "Dialog",
        ['{"cmd":"messageDialog","message":"42","title":"T","type":"warning","buttonLabel":"Go"}']],
      ["dialog.confirm", () => h.dialog.confirm("c", { okLabel: "Sure" }), "Dialog",
        ['{"cmd":"confirmDialog","message":"c","buttonLabels":["Sure","Cancel"]}']],
      ["event.listen", () => h.event.listen("page-api-demo", noop), "Event",
        ['{"cmd":"listen","event":"page-api-demo","windowLabel":null,"handler":0}']],
      ["event.once", () => h.event.once("page-api-demo", noop), "Event",
        ['{"cmd":"listen","event":"page-api-demo","windowLabel":null,"handler":0}']],
      ["event.emit", () => h.event.emit("page-api-demo", { a: 1 }), "Event",
        ['{"cmd":"emit","event":"page-api-demo","payload":{"a":1}}']],
      ["fs.readTextFile", () => h.fs.readTextFile("a.txt"), "Fs", ['{"cmd":"readTextFile","path":"a.txt","options":{}}']],
      ["fs.readBinaryFile", () => h.fs.readBinaryFile("b", { dir: 22 }), "Fs", ['{"cmd":"readFile","path":"b","options":{"dir":22}}']],
      ["fs.writeTextFile", () => h.fs.writeTextFile("a.txt", "hé"), "Fs",
        ['{"cmd":"writeFile","path":"a.txt","contents":[104,195,169],"options":{}}']],
      ["fs.writeFile, object form", () => h.fs.writeFile({ path: "a.txt", contents: "x" }, { dir: 1 }), "Fs",
        ['{"cmd":"writeFile","path":"a.txt","contents":[120],"options":{"dir":1}}']],
      ["fs.writeBinaryFile", () => h.fs.writeBinaryFile("b", new Uint8Array([1, 255])), "Fs",
        ['{"cmd":"writeFile","path":"b","contents":[1,255],"options":{}}']],
      ...["readDir", "createDir", "removeDir", "removeFile", "exists"].map((member) =>
        [`fs.${member}`, () => h.fs[member]("d", { recursive: true }), "Fs",
          [`{"cmd":"${member}","path":"d","options":{"recursive":true}}`]]),
      ["fs.copyFile", () => h.fs.copyFile("a", "b"), "Fs", ['{"cmd":"copyFile","source":"a","destination":"b","options":{}}']],
      ["fs.renameFile", () => h.fs.renameFile("a", "b", { dir: 3 }), "Fs",
        ['{"cmd":"renameFile","oldPath":"a","newPath":"b","options":{"dir":3}}']],
      ["globalShortcut.register", () => h.globalShortcut.register("CmdOrCtrl+K", noop), "GlobalShortcut",
        ['{"cmd":"register","shortcut":"CmdOrCtrl+K","handler":0}']],
      ["globalShortcut.registerAll", () => h.globalShortcut.registerAll(["A", "B"], noop), "GlobalShortcut",
        ['{"cmd":"registerAll","shortcuts":["A","B"],"handler":0}']],
      ["globalShortcut.isRegistered", () => h.globalShortcut.isRegistered("A"), "GlobalShortcut",
        ['{"cmd":"isRegistered","shortcut":"A"}']],
      ["globalShortcut.unregister", () => h.globalShortcut.unregister("A"), "GlobalShortcut", ['{"cmd":"unregister","shortcut":"A"}']],
      ["globalShortcut.unregisterAll", () => h.globalShortcut.unregisterAll(), "GlobalShortcut", ['{"cmd":"unregisterAll"}']],
      ["http.getClient", () => h.http.getClient({ maxRedirections: 2 }), "Http",
        ['{"cmd":"createClient","options":{"maxRedirections":2}}']],
      ["http.fetch creates the shared client", () => h.http.fetch("https://x.invalid/"), "Http", ['{"cmd":"createClient"}']],
      ["Client.get, JSON sent as Text", () => new h.http.Client(7).get("https://x.invalid/a"), "Http",
        ['{"cmd":"httpRequest","client":7,"options":{"method":"GET","url":"https://x.invalid/a","responseType":2}}']],
      ["Client.post with a JSON body", () => new h.http.Client(7).post("u", h.http.Body.json({ a: 1 })), "Http",
        ['{"cmd":"httpRequest","client":7,"options":{"method":"POST","url":"u","body":{"type":"Json","payload":{"a":1}},"responseType":2}}']],
      ["Client.delete, Binary kept", () => new h.http.Client(7).delete("u", { responseType: 3 }), "Http",
        ['{"cmd":"httpRequest","client":7,"options":{"method":"DELETE","url":"u","responseType":3}}']],
      ["Client.drop", () => new h.http.Client(7).drop(), "Http", ['{"cmd":"dropClient","client":7}']],
      // Goes through the core script's Notification and __HOST_INVOKE__, which puts the arguments first.
      ["notification.sendNotification, title", () => h.notification.sendNotification("Hi"), null,
        ['{"__hostModule":"Notification","message":{"cmd":"notification","options":{"title":"Hi"}},"cmd":"host","callback":0,"error":0}']],
      ["os.platform", () => h.os.platform(), "Os", ['{"cmd":"platform"}']],
      ["os.version", () => h.os.version(), "Os", ['{"cmd":"version"}']],
      ["os.type", () => h.os.type(), "Os", ['{"cmd":"osType"}']],
      ["os.arch", () => h.os.arch(), "Os", ['{"cmd":"arch"}']],
      ["os.tempdir", () => h.os.tempdir(), "Os", ['{"cmd":"tempdir"}']],
      ...Object.entries(directories).map(([member, directory]) =>
        [`path.${member}`, () => h.path[member](), "Path", [`{"cmd":"resolvePath","path":"","directory":${directory}}`]]),
      ["path.resolveResource", () => h.path.resolveResource("icons/a.png"), "Path",
        ['{"cmd":"resolvePath","path":"icons/a.png","directory":17}']],
      ["path.resolve", () => h.path.resolve("a", "b"), "Path", ['{"cmd":"resolve","paths":["a","b"]}']],
      ["path.join", () => h.path.join("a", "b"), "Path", ['{"cmd":"join","paths":["a","b"]}']],
      ...["normalize", "dirname", "extname", "isAbsolute"].map((member) =>
        [`path.${member}`, () => h.path[member]("a/b.txt"), "Path", [`{"cmd":"${member}","path":"a/b.txt"}`]]),
      ["path.basename", () => h.path.basename("a/b.txt", ".txt"), "Path", ['{"cmd":"basename","path":"a/b.txt","ext":".txt"}']],
      ["process.exit, default code", () => h.process.exit(), "Process", ['{"cmd":"exit","exitCode":0}']],
      ["process.exit", () => h.process.exit(3), "Process", ['{"cmd":"exit","exitCode":3}']],
      ["process.relaunch", () => h.process.relaunch(), "Process", ['{"cmd":"relaunch"}']],
      ["shell.open with a program", () => h.shell.open("mailto:a", "firefox"), "Shell",
        ['{"cmd":"open","path":"mailto:a","with":"firefox"}']],
      ["Command.spawn, string args", () => new h.shell.Command("ls", "-l").spawn(), "Shell",
        ['{"cmd":"execute","program":"ls","args":["-l"],"options":{},"onEventFn":0}']],
      ["Command.sidecar", () => h.shell.Command.sidecar("bin/tool", [], { cwd: "/tmp" }).spawn(), "Shell",
        ['{"cmd":"execute","program":"bin/tool","args":[],"options":{"cwd":"/tmp","sidecar":true},"onEventFn":0}']],
      ["Child.write text", () => new h.shell.Child(5).write("in"), "Shell", ['{"cmd":"stdinWrite","pid":5,"buffer":"in"}']],
      ["Child.write bytes", () => new h.shell.Child(5).write(new Uint8Array([1, 2])), "Shell",
        ['{"cmd":"stdinWrite","pid":5,"buffer":[1,2]}']],
      ["Child.kill", () => new h.shell.Child(5).kill(), "Shell", ['{"cmd":"killChild","pid":5}']],
      ["updater.onUpdaterEvent", () => h.updater.onUpdaterEvent(noop), "Event",
        ['{"cmd":"listen","event":"host://update-status","windowLabel":null,"handler":0}']],
      ["updater.checkUpdate listens first", () => h.updater.checkUpdate(), "Event", [
        '{"cmd":"listen","event":"host://update-available","windowLabel":null,"handler":0}',
        '{"cmd":"listen","event":"host://update-status","windowLabel":null,"handler":0}']],
      ["updater.installUpdate listens first", () => h.updater.installUpdate(), "Event",
        ['{"cmd":"listen","event":"host://update-status","windowLabel":null,"handler":0}']],
      ...plainWindowQueries.map((type) => [`window.${type}`, () => w[type](), "Window", [manage(type)]]),
      ["window.close", () => h.window.WebviewWindow.getByLabel("main").close(), "Window", [manage("close")]],
      ["window.setTitle", () => w.setTitle("T"), "Window", [manage("setTitle", ',"payload":"T"')]],
      ...["setResizable", "setDecorations", "setAlwaysOnTop", "setContentProtected", "setFullscreen",
        "setSkipTaskbar", "setCursorGrab", "setCursorVisible", "setIgnoreCursorEvents"].map((type) =>
        [`window.${type}`, () => w[type](false), "Window", [manage(type, ',"payload":false')]]),
      ["window.setCursorIcon", () => w.setCursorIcon("hand"), "Window", [manage("setCursorIcon", ',"payload":"hand"')]],
      ["window.requestUserAttention()", () => w.requestUserAttention(), "Window", [manage("requestUserAttention", ',"payload":null')]],
      ["window.requestUserAttention(Critical)", () => w.requestUserAttention(1), "Window",
        [manage("requestUserAttention", ',"payload":{"type":"Critical"}')]],
      ["window.requestUserAttention(Informational)", () => w.requestUserAttention(2), "Window",
        [manage("requestUserAttention", ',"payload":{"type":"Informational"}')]],
      ["window.setSize", () => w.setSize(new LogicalSize(800, 600)), "Window",
        [manage("setSize", ',"payload":{"type":"Logical","data":{"width":800,"height":600}}')]],
      ["window.setMinSize(null)", () => w.setMinSize(null), "Window", [manage("setMinSize", ',"payload":null')]],
      ["window.setMaxSize", () => w.setMaxSize(new PhysicalSize(1, 2)), "Window",
        [manage("setMaxSize", ',"payload":{"type":"Physical","data":{"width":1,"height":2}}')]],
      ["window.setPosition", () => w.setPosition(new PhysicalPosition(3, -4)), "Window",
        [manage("setPosition", ',"payload":{"type":"Physical","data":{"x":3,"y":-4}}')]],
      ["window.setCursorPosition", () => w.setCursorPosition(new LogicalPosition(5, 6)), "Window",
        [manage("setCursorPosition", ',"payload":{"type":"Logical","data":{"x":5,"y":6}}')]],
      ["window.setIcon path", () => w.setIcon("icon.png"), "Window", [manage("setIcon", ',"payload":{"icon":"icon.png"}')]],
      ["window.setIcon bytes", () => w.setIcon(new Uint8Array([1, 2]).buffer), "Window",
        [manage("setIcon", ',"payload":{"icon":[1,2]}')]],
      ...["currentMonitor", "primaryMonitor", "availableMonitors"].map((type) =>
        [`window.${type}`, () => h.window[type](), "Window", [`{"cmd":"manage","data":{"cmd":{"type":"${type}"}}}`]]),
      ["new WebviewWindow, option label wins", () => new h.window.WebviewWindow("second", { url: "x.html", label: "third" }),
        "Window", ['{"cmd":"createWebview","data":{"options":{"label":"third","url":"x.html"}}}']],
      ["WebviewWindow with skip", () => new h.window.WebviewWindow("second", { skip: true }), "Window", []],
      ["window listen", () => w.listen("page-api-demo", noop), "Event",
        ['{"cmd":"listen","event":"page-api-demo","windowLabel":"main","handler":0}']],
      ["window emit", () => w.emit("page-api-demo", 1), "Event",
        ['{"cmd":"emit","event":"page-api-demo","windowLabel":"main","payload":1}']],
      ["window local event", () => w.listen("host://created", noop), "Event", []],
      ["window.onResized", () => w.onResized(noop), "Event",
        ['{"cmd":"listen","event":"host://resize","windowLabel":"main","handler":0}']],
      ["window.onMoved", () => w.onMoved(noop), "Event",
        ['{"cmd":"listen","event":"host://move","windowLabel":"main","handler":0}']],
      ["window.onCloseRequested", () => w.onCloseRequested(noop), "Event",
        ['{"cmd":"listen","event":"host://close-requested","windowLabel":"main","handler":0}']],
      ["window.onFocusChanged", () => w.onFocusChanged(noop), "Event", [
        '{"cmd":"listen","event":"host://focus","windowLabel":"main","handler":0}',
        '{"cmd":"listen","event":"host://blur","windowLabel":"main","handler":0}']],
      ["window.onScaleChanged", () => w.onScaleChanged(noop), "Event",
        ['{"cmd":"listen","event":"host://scale-change","windowLabel":"main","handler":0}']],
      ["window.onMenuClicked", () => w.onMenuClicked(noop), "Event",
        ['{"cmd":"listen","event":"host://menu","windowLabel":"main","handler":0}']],
      ["window.onFileDropEvent", () => w.onFileDropEvent(noop), "Event", [
        '{"cmd":"listen","event":"host://file-drop","windowLabel":"main","handler":0}',
        '{"cmd":"listen","event":"host://file-drop-hover","windowLabel":"main","handler":0}',
        '{"cmd":"listen","event":"host://file-drop-cancelled","windowLabel":"main","handler":0}']],
      ["window.onThemeChanged", () => w.onThemeChanged(noop), "Event",
        ['{"cmd":"listen","event":"host://theme-changed","windowLabel":"main","handler":0}']],
    ];
  };

  // Waits for the first delivery of a window object's local event.
  const nextLocalEvent = (webviewWindow, event) =>
    new Promise((resolve) => webviewWindow.once(event, resolve));

  registerCases("page-api", [
    {
      name: "every member sends its request with the fields in order",
      run: async (t) => {
        for (const [what, call, module, messages] of requestTable()) {
          const requests = t.captureRequests(() => quietly(call()));
          const expected = messages.map((message) => (module ? moduleRequest(module, message) : message));
          t.deepEq(requestTexts(requests), expected, what);
        }
      },
    },
    {
      name: "the object: seventeen enumerable getters and a hidden __esModule",
      run: async (t) => {
        const h = host();
        t.deepEq(Object.keys(h).filter((key) => key !== "transformCallback"), [
          "app", "cli", "clipboard", "dialog", "event", "fs", "globalShortcut", "http", "invoke",
          "notification", "os", "path", "process", "shell", "host", "updater", "window"], "members");
        t.ok(typeof Object.getOwnPropertyDescriptor(h, "window").get === "function", "members are getters");
        t.ok(typeof Object.getOwnPropertyDescriptor(h.fs, "readTextFile").get === "function", "namespace members are getters");
        t.eq(h.__esModule, true, "__esModule");
        t.eq(Object.getOwnPropertyDescriptor(h, "__esModule").enumerable, false, "__esModule hidden");
        t.eq(h.invoke, h.host.invoke, "one invoke");
      },
    },
    {
      name: "transformCallback defines a hidden answer function; once deletes it",
      run: async (t) => {
        const id = host().host.transformCallback((value) => value * 2, true);
        t.ok(Number.isInteger(id) && id >= 0 && id <= 0xffffffff, "32-bit identifier");
        const descriptor = Object.getOwnPropertyDescriptor(window, "_" + id);
        t.deepEq([descriptor.writable, descriptor.configurable, descriptor.enumerable], [false, true, false], "property kind");
        t.eq(window["_" + id](21), 42, "returns the callback's value");
        t.eq(("_" + id) in window, false, "deleted after the call");
        const kept = host().host.transformCallback();
        t.eq(window["_" + kept]("x"), undefined, "no callback");
        t.ok(("_" + kept) in window, "kept without once");
      },
    },
    {
      name: "an identifier whose answer function is still registered is not handed out again",
      run: async (t) => {
        // Each number is drawn twice in a row: without the check, requests in flight
        // would share identifiers and settle each other's Promises.
        let draws = 0;
        crypto.getRandomValues = (array) => {
          array[0] = 1 + (Math.floor(draws++ / 2) % 16);
          return array;
        };
        let answers;
        let requests;
        try {
          requests = t.captureRequests(() => {
            answers = ["a", "b", "c"].flatMap((name) => [
              host().invoke("greet", { name: name + "1" }),
              window.__HOST_INVOKE__("greet", { name: name + "2" }),
            ]);
          });
        } finally {
          delete crypto.getRandomValues;
        }
        const ids = requests.flatMap((request) => [request.json.callback, request.json.error]);
        t.eq(new Set(ids).size, 12, "twelve different identifiers: " + ids.join(","));
        const names = ["a1", "a2", "b1", "b2", "c1", "c2"];
        t.deepEq(await Promise.allSettled(answers), names.map((name) => ({
          status: "fulfilled", value: `Hello, ${name}! You've been greeted from C++!` })));
      },
    },
    {
      name: "getHostVersion resolves 1.3.0 and removes both answer functions",
      run: async (t) => {
        let version;
        const [request] = t.captureRequests(() => { version = host().app.getHostVersion(); });
        t.eq(await version, "1.3.0");
        t.eq(("_" + request.json.callback) in window, false, "callback removed");
        t.eq(("_" + request.json.error) in window, false, "error removed");
      },
    },
    {
      name: "refused members reject with the shell's texts",
      run: async (t) => {
        const h = host();
        t.eq(await t.rejects(h.app.show()), notAllowed("app > show"));
        t.eq(await t.rejects(h.fs.readTextFile("a.txt")), notEnabled("Fs"));
        t.eq(await t.rejects(h.path.appDataDir()), notEnabled("Path"));
        t.eq(await t.rejects(h.dialog.confirm("Sure?")), notAllowed("dialog > confirm"));
        t.eq(await t.rejects(h.window.getCurrent().setTitle("x")), notAllowed("window > setTitle"));
        t.eq(await t.rejects(new h.shell.Command("ls").execute()), notAllowed("shell > execute or shell > sidecar"));
      },
    },
    {
      name: "dialog ask sends Yes and No by default and answers a boolean",
      run: async (t) => {
        let answer;
        const requests = t.captureRequests(() => { answer = host().dialog.ask("Proceed?"); });
        t.deepEq(requestTexts(requests),
          [moduleRequest("Dialog", '{"cmd":"askDialog","message":"Proceed?","buttonLabels":["Yes","No"]}')]);
        // Esc closes the native dialog: a "no".
        await t.harness("answerDialog", { key: "Escape" });
        t.eq(await answer, false);
      },
    },
    {
      name: "innerSize and the monitors come back as physical values",
      run: async (t) => {
        const { getCurrent, PhysicalSize, PhysicalPosition } = host().window;
        const size = await getCurrent().innerSize();
        t.ok(size instanceof PhysicalSize && size.width > 0 && size.height > 0, "innerSize");
        t.ok((await getCurrent().outerPosition()) instanceof PhysicalPosition, "outerPosition");
        const monitors = await host().window.availableMonitors();
        t.ok(monitors.length >= 1, "at least one monitor");
        t.ok(monitors.every((m) => m.size instanceof PhysicalSize && m.position instanceof PhysicalPosition), "monitors");
      },
    },
    {
      name: "size and position arguments are checked before anything is sent",
      run: async (t) => {
        const w = host().window.getCurrent();
        const cases = [
          ["setSize, plain object", () => w.setSize({ width: 800, height: 600 })],
          ["setMinSize, typed plain object", () => w.setMinSize({ type: "Logical", width: 1, height: 1 })],
          ["setPosition, plain object", () => w.setPosition({ x: 1, y: 2 })],
          ["setCursorPosition, a size", () => w.setCursorPosition(new (host().window.LogicalSize)(1, 2))],
        ];
        for (const [what, call] of cases) {
          let thrown = null;
          const requests = t.captureRequests(() => { try { call(); } catch (error) { thrown = error; } });
          t.ok(thrown instanceof Error, "throws synchronously: " + what);
          t.eq(requests.length, 0, "nothing sent: " + what);
        }
      },
    },
    {
      name: "a new WebviewWindow reports the refusal as its local error event",
      run: async (t) => {
        const second = new (host().window.WebviewWindow)("second");
        const created = [];
        second.listen("host://created", (event) => created.push(event));
        t.deepEq(await nextLocalEvent(second, "host://error"),
          { event: "host://error", id: -1, windowLabel: "second", payload: notAllowed("window > create") });
        t.eq(created.length, 0, "no created event");
      },
    },
    {
      name: "invoke: an argument named cmd wins",
      run: async (t) => {
        t.eq(await t.rejects(host().invoke("greet", { name: "x", cmd: "other" })), "command other not found");
      },
    },
    {
      name: "shell open: a passing URL is opened, tel:1 fails the pattern",
      run: async (t) => {
        t.eq(await host().shell.open("https://example.com/page-api"), null);
        t.eq(await t.rejects(host().shell.open("tel:1")),
          "shell error: failed to open: Scoped command argument at position 0 was found, but failed regex validation " +
          "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
      },
    },
    {
      name: "events: a page emit reaches its own listener; once listens once",
      run: async (t) => {
        const h = host();
        const seen = [];
        const stop = await h.event.listen("page-api-round-trip", (event) => seen.push(event));
        let onceCount = 0;
        await h.window.getCurrent().once("page-api-round-trip", () => { onceCount += 1; });
        await h.event.emit("page-api-round-trip", { n: 1 });
        await h.event.emit("page-api-round-trip", { n: 2 });
        await t.sleep(200);
        await stop();
        t.deepEq(seen.map(({ event, windowLabel, payload }) => ({ event, windowLabel, payload })), [
          { event: "page-api-round-trip", windowLabel: "main", payload: { n: 1 } },
          { event: "page-api-round-trip", windowLabel: "main", payload: { n: 2 } }]);
        t.ok(seen.every((event) => typeof event.id === "number"), "listener ids");
        t.eq(onceCount, 1, "once");
      },
    },
    {
      name: "events: a large payload reaches the listener unchanged",
      run: async (t) => {
        const h = host();
        // Over 10,240 bytes, so it travels as data; what a script would read differently included.
        const payload = JSON.parse('{"__proto__": {"polluted": true}}');
        payload.text = "x".repeat(20000) + "') + alert(1) + ('\\ \" </script> \u2028 \u2029 \0 管理端";
        payload.list = [1, 2.5, null, true, { nested: ["'", "\\'"] }];
        const seen = [];
        const stop = await h.event.listen("page-api-large", (event) => seen.push(event.payload));
        await h.event.emit("page-api-large", payload);
        await t.sleep(200);
        await stop();
        t.eq(seen.length, 1, "delivered once");
        t.eq(JSON.stringify(seen[0]), JSON.stringify(payload), "same value");
        t.eq(Object.getPrototypeOf(seen[0]), Object.prototype, "a __proto__ member stays a member");
        t.eq(Object.prototype.polluted, undefined, "nothing polluted");
      },
    },
    {
      name: "notification permission is settled to denied",
      run: async (t) => {
        await t.sleep(200);
        t.eq(await host().notification.isPermissionGranted(), false);
        t.eq(t.captureRequests(() => quietly(host().notification.isPermissionGranted())).length, 0, "answered in the page");
      },
    },
    {
      name: "windows come from the metadata",
      run: async (t) => {
        const { getCurrent, getAll, appWindow, WebviewWindow } = host().window;
        t.eq(getCurrent().label, "main");
        t.deepEq(getAll().map((w) => w.label), ["main"]);
        t.eq(appWindow.label, "main");
        t.eq(WebviewWindow.getByLabel("main").label, "main");
        t.eq(WebviewWindow.getByLabel("other"), null);
      },
    },
    {
      name: "page-only values: enumerations, sizes, bodies, platform texts",
      run: async (t) => {
        const h = host();
        const { BaseDirectory, Dir } = h.fs;
        t.deepEq([BaseDirectory.Audio, BaseDirectory.AppData, BaseDirectory.AppLog, BaseDirectory[22]], [1, 22, 25, "AppData"]);
        t.eq(Dir, BaseDirectory, "Dir");
        t.eq(h.path.BaseDirectory.Resource, 17);
        t.deepEq([h.http.ResponseType.JSON, h.http.ResponseType[3]], [1, "Binary"]);
        t.deepEq([h.window.UserAttentionType.Critical, h.window.UserAttentionType[2]], [1, "Informational"]);
        t.eq(h.event.HostEvent.STATUS_UPDATE, "host://update-status");
        t.deepEq(new h.window.PhysicalSize(300, 150).toLogical(1.5), { type: "Logical", width: 200, height: 100 });
        t.deepEq(new h.window.PhysicalPosition(-4, 8).toLogical(2), { type: "Logical", x: -2, y: 4 });
        const { Body } = h.http;
        t.deepEq(Body.form({ a: "1", b: new Uint8Array([7]), f: { file: "/tmp/x", mime: "text/plain", fileName: "x" } }),
          { type: "Form", payload: { a: "1", b: [7], f: { file: "/tmp/x", mime: "text/plain", fileName: "x" } } });
        const formData = new FormData();
        formData.append("k", "v");
        t.deepEq(Body.form(formData), { type: "Form", payload: { k: "v" } });
        t.deepEq(Body.bytes(new Uint8Array([1, 2]).buffer), { type: "Bytes", payload: [1, 2] });
        t.deepEq(Body.text("x"), { type: "Text", payload: "x" });
        const windows = navigator.appVersion.includes("Win");
        t.deepEq([h.path.sep, h.path.delimiter, h.os.EOL], windows ? ["\\", ";", "\r\n"] : ["/", ":", "\n"]);
        t.eq(h.host.convertFileSrc("/a b.png"), navigator.userAgent.includes("Windows")
          ? "https://asset.localhost/%2Fa%20b.png" : "asset://localhost/%2Fa%20b.png");
        t.eq(h.host.convertFileSrc("c", "stream"), navigator.userAgent.includes("Windows")
          ? "https://stream.localhost/c" : "stream://localhost/c");
      },
    },
    {
      name: "CloseRequestedEvent and EventEmitter work in the page",
      run: async (t) => {
        const h = host();
        const request = new h.window.CloseRequestedEvent({ event: "host://close-requested", windowLabel: "main", id: 9 });
        t.deepEq([request.event, request.windowLabel, request.id, request.isPreventDefault()],
          ["host://close-requested", "main", 9, false]);
        request.preventDefault();
        t.eq(request.isPreventDefault(), true, "prevented");

        const emitter = new h.shell.EventEmitter();
        const calls = [];
        const second = (x) => calls.push("second " + x);
        emitter.on("e", second).prependListener("e", (x) => calls.push("first " + x)).once("e", (x) => calls.push("once " + x));
        t.eq(emitter.listenerCount("e"), 3, "three listeners");
        t.eq(emitter.emit("e", 1), true, "emit with listeners");
        emitter.off("e", second);
        emitter.emit("e", 2);
        t.deepEq(calls, ["first 1", "second 1", "once 1", "first 2"]);
        emitter.removeAllListeners();
        t.eq(emitter.emit("e", 3), false, "emit without listeners");
      },
    },
  ]);
})();
