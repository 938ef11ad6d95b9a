// The declarations and the script must name the same members: a member added to one
// and forgotten in the other fails here. KESTAV_TYPESCRIPT_DIR is the compiler's package.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const ts = require(process.env.KESTAV_TYPESCRIPT_DIR || "typescript");

const ROOT = path.join(__dirname, "../..");
const DECLARATIONS = path.join(ROOT, "src/bridge/types/kestav-host.d.ts");

function loadPageApi() {
  globalThis.window = globalThis;
  globalThis.navigator = { appVersion: "5.0 (X11)", userAgent: "Mozilla/5.0 (X11)" };
  window.__HOST_METADATA__ = { __windows: [{ label: "main" }], __currentWindow: { label: "main" } };
  window.__HOST_IPC__ = () => {};
  new Function(require("./page-api-source.js"))();
  return window.__HOST__;
}

function declaredMembers() {
  const program = ts.createProgram([DECLARATIONS], { strict: true, noEmit: true, types: [], lib: ["lib.es2020.d.ts", "lib.dom.d.ts"] });
  const checker = program.getTypeChecker();
  const exported = checker.getExportsOfModule(checker.getSymbolAtLocation(program.getSourceFile(DECLARATIONS)));
  const symbols = Object.fromEntries(exported.map((symbol) => [symbol.name, symbol]));
  return (name) => checker.getPropertiesOfType(checker.getDeclaredTypeOfSymbol(symbols[name])).map((p) => p.name).sort();
}

// Instance members: own fields of a sample plus the methods up the prototype chain.
function instanceMembers(Class, sample) {
  const names = new Set(Object.keys(sample));
  for (let proto = Class.prototype; proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
    Object.getOwnPropertyNames(proto).filter((name) => name !== "constructor").forEach((name) => names.add(name));
  }
  return [...names].sort();
}

test("every namespace and class declares exactly the script's members", () => {
  const host = loadPageApi();
  const declared = declaredMembers();
  const added = ["transformCallback", "__esModule"]; // by the core script, and non-enumerable
  assert.deepEqual(Object.keys(host).sort(), declared("HostApi").filter((name) => !added.includes(name)), "HostApi");

  const namespaces = {
    app: "AppNamespace", cli: "CliNamespace", clipboard: "ClipboardNamespace", dialog: "DialogNamespace",
    event: "EventNamespace", fs: "FsNamespace", globalShortcut: "GlobalShortcutNamespace", http: "HttpNamespace",
    notification: "NotificationNamespace", os: "OsNamespace", path: "PathNamespace", process: "ProcessNamespace",
    shell: "ShellNamespace", host: "HostNamespace", updater: "UpdaterNamespace", window: "WindowNamespace",
  };
  for (const [member, type] of Object.entries(namespaces)) {
    assert.deepEqual(Object.keys(host[member]).sort(), declared(type), type);
  }

  const { window: w, shell, http } = host;
  const classes = [
    ["WebviewWindow", w.WebviewWindow, new w.WebviewWindow("main", { skip: true })],
    ["LogicalSize", w.LogicalSize, new w.LogicalSize(1, 1)],
    ["PhysicalSize", w.PhysicalSize, new w.PhysicalSize(1, 1)],
    ["LogicalPosition", w.LogicalPosition, new w.LogicalPosition(1, 1)],
    ["PhysicalPosition", w.PhysicalPosition, new w.PhysicalPosition(1, 1)],
    ["CloseRequestedEvent", w.CloseRequestedEvent, new w.CloseRequestedEvent({})],
    ["Body", http.Body, http.Body.text("")],
    ["Response", http.Response, new http.Response({})],
    ["Client", http.Client, new http.Client(1)],
    ["EventEmitter", shell.EventEmitter, new shell.EventEmitter()],
    ["Command", shell.Command, new shell.Command("x")],
    ["Child", shell.Child, new shell.Child(1)],
  ];
  for (const [name, Class, sample] of classes) assert.deepEqual(instanceMembers(Class, sample), declared(name), name);
});
