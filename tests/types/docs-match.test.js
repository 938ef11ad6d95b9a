// The guide for console authors, docs/page-api.md, names exactly the members the
// declarations declare: each "## `Name`" section's tables list, in their first column,
// the members of the type it documents. A member added, renamed or removed on one side
// only fails here. KESTAV_TYPESCRIPT_DIR is the compiler's package.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const ts = require(process.env.KESTAV_TYPESCRIPT_DIR || "typescript");

const ROOT = path.join(__dirname, "../..");
const DECLARATIONS = path.join(ROOT, "src/bridge/types/kestav-host.d.ts");
const GUIDE = path.join(ROOT, "docs/page-api.md");

// Section heading -> declared type.
const SECTIONS = {
  "window.__HOST__": "HostApi",
  host: "HostNamespace", app: "AppNamespace", cli: "CliNamespace", clipboard: "ClipboardNamespace",
  dialog: "DialogNamespace", event: "EventNamespace", fs: "FsNamespace", globalShortcut: "GlobalShortcutNamespace",
  http: "HttpNamespace", notification: "NotificationNamespace", os: "OsNamespace", path: "PathNamespace",
  process: "ProcessNamespace", shell: "ShellNamespace", updater: "UpdaterNamespace", window: "WindowNamespace",
  WebviewWindow: "WebviewWindow", LogicalSize: "LogicalSize", PhysicalSize: "PhysicalSize",
  LogicalPosition: "LogicalPosition", PhysicalPosition: "PhysicalPosition",
  CloseRequestedEvent: "CloseRequestedEvent", Body: "Body", Response: "Response", Client: "Client",
  EventEmitter: "EventEmitter", Command: "Command", Child: "Child", HostEvent: "HostEvent",
};

// Instance and static members of each exported type; enumerations give their member names.
function declaredMembers() {
  const program = ts.createProgram([DECLARATIONS], { strict: true, noEmit: true, types: [], lib: ["lib.es2020.d.ts", "lib.dom.d.ts"] });
  const checker = program.getTypeChecker();
  const exported = checker.getExportsOfModule(checker.getSymbolAtLocation(program.getSourceFile(DECLARATIONS)));
  const symbols = Object.fromEntries(exported.map((symbol) => [symbol.name, symbol]));
  return (name) => {
    const symbol = symbols[name];
    if (symbol.flags & ts.SymbolFlags.Enum) return [...symbol.exports.keys()].sort();
    const names = checker.getPropertiesOfType(checker.getDeclaredTypeOfSymbol(symbol)).map((p) => p.name);
    if (symbol.flags & ts.SymbolFlags.Class) {
      const statics = checker.getPropertiesOfType(checker.getTypeOfSymbolAtLocation(symbol, symbol.valueDeclaration));
      names.push(...statics.map((p) => p.name).filter((n) => n !== "prototype"));
    }
    return [...new Set(names)].sort();
  };
}

// Section name -> the identifiers in backticks in the first cell of its table rows.
function documentedMembers() {
  const sections = {};
  let current = null;
  for (const line of fs.readFileSync(GUIDE, "utf8").split("\n")) {
    const heading = /^## `([^`]+)`\s*$/.exec(line);
    if (heading) {
      current = heading[1];
      assert.ok(!(current in sections), `section ${current} appears twice`);
      sections[current] = new Set();
      continue;
    }
    if (line.startsWith("## ")) current = null;
    if (!current || !line.startsWith("|") || /^\|[-| ]+\|$/.test(line)) continue;
    const firstCell = line.split("|")[1];
    for (const [, code] of firstCell.matchAll(/`([^`]+)`/g)) {
      const name = /^[A-Za-z_$][\w$]*/.exec(code);
      if (name) sections[current].add(name[0]);
    }
  }
  return sections;
}

test("the guide documents every declared member, and nothing else", () => {
  const declared = declaredMembers();
  const documented = documentedMembers();
  // Command inherits EventEmitter's members; the guide lists them once, under EventEmitter.
  const inherited = new Set(declared("EventEmitter"));
  for (const [section, type] of Object.entries(SECTIONS)) {
    assert.ok(documented[section], `docs/page-api.md has no section ${section}`);
    let expected = declared(type);
    if (type === "Command") expected = expected.filter((name) => !inherited.has(name));
    const got = [...documented[section]].filter((name) => name !== "member").sort();
    assert.deepEqual(got, expected, `section ${section} against ${type}`);
  }
});
