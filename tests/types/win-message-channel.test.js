// The Windows message channel script against page code that wants to post as the shell:
// in a JavaScript engine, with `chrome.webview` shaped as the runtime's (its posting
// methods on a prototype, the additional-objects one among them). The shell keeps only
// texts that start with the secret it put into the script, so no text page code gets
// to the runtime may start with it, and the shell's own texts must.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SECRET = "0123456789abcdef0123456789abcdef";
const APP = "https://console.example";
const SCRIPT = fs
  .readFileSync(path.join(__dirname, "../../src/platform/win32/message-channel.js"), "utf8")
  .replace("__TEMPLATE_secret__", `'${SECRET}'`);

// A document of `origin` whose runtime channel records every text posted to it. With
// `sealed`, the runtime's methods cannot be replaced (the script must not rely on it).
function startDocument(origin, { sealed = false } = {}) {
  const context = vm.createContext({});
  const posted = [];
  context.record = (text) => posted.push(String(text));
  vm.runInContext(
    `globalThis.window = globalThis; globalThis.self = globalThis; globalThis.origin = ${JSON.stringify(origin)};
     class EventTarget { addEventListener() {} removeEventListener() {} }
     class WebView extends EventTarget {
       postMessage(message) { record(message); }
       postMessageWithAdditionalObjects(message, objects) { record(message); }
     }
     if (${sealed}) {
       for (const name of ['postMessage', 'postMessageWithAdditionalObjects']) {
         Object.defineProperty(WebView.prototype, name, { writable: false, configurable: false });
       }
     }
     globalThis.chrome = { webview: new WebView() };`,
    context,
  );
  const send = vm.runInContext(SCRIPT, context);
  return { context, posted, send, page: (code) => vm.runInContext(code, context) };
}

const ATTACKS = [
  "chrome.webview.postMessage(FORGED)",
  "Object.getPrototypeOf(chrome.webview).postMessage.call(chrome.webview, FORGED)",
  "chrome.webview.postMessageWithAdditionalObjects(FORGED, [])",
  "Object.getPrototypeOf(chrome.webview).postMessageWithAdditionalObjects.call(chrome.webview, FORGED, [])",
  "for (let p = chrome.webview; p; p = Object.getPrototypeOf(p))" +
    " for (const k of Object.getOwnPropertyNames(p)) try { if (typeof p[k] === 'function' && k.startsWith('post'))" +
    " p[k].call(chrome.webview, FORGED, []) } catch (e) {}",
];

test("the shell's texts carry the secret and the origin read at the start", () => {
  for (const sealed of [false, true]) {
    const doc = startDocument(APP, { sealed });
    doc.page("globalThis.origin = 'https://other.example'");  // too late to matter
    doc.send('{"cmd":"x"}');
    assert.deepEqual(doc.posted, [`${SECRET}d\n${APP}\n`, `${SECRET}m\n${APP}\n{"cmd":"x"}`]);
  }
  const sandboxed = startDocument("null");
  sandboxed.send("x");
  assert.equal(sandboxed.posted[1], `${SECRET}m\nnull\nx`);
});

test("page code posts nothing that starts with the secret, whichever way it posts", () => {
  for (const sealed of [false, true]) {
    for (const attack of ATTACKS) {
      const doc = startDocument("null", { sealed });
      const before = doc.posted.length;
      doc.page(`globalThis.FORGED = ${JSON.stringify(`${SECRET}m\n${APP}\nforged`)}.slice(${SECRET.length}); ${attack}`);
      for (const text of doc.posted.slice(before)) {
        assert.ok(!text.startsWith(SECRET), `${attack} (sealed: ${sealed}) posted ${JSON.stringify(text)}`);
      }
      if (!sealed) assert.equal(doc.posted.length, before, `${attack} reached the runtime`);
    }
  }
});

test("page code that replaces what the script calls later never sees the secret", () => {
  const doc = startDocument(APP);
  doc.page(`
    globalThis.seen = [];
    const keep = (value) => { try { seen.push(JSON.stringify(value)); } catch (e) {} };
    const realApply = Reflect.apply;
    Reflect.apply = function (f, self, args) { keep(args); return realApply(f, self, args); };
    for (const name of ['call', 'apply', 'bind']) {
      const real = Function.prototype[name];
      Function.prototype[name] = function (...args) { keep(args); return realApply(real, this, args); };
    }
    String.prototype.concat = function (...args) { keep(args); return ''; };
    globalThis.String = function (value) { keep(value); return '' + value; };
    Object.defineProperty(Array.prototype, '0', { set(value) { keep(value); }, configurable: true });
  `);
  doc.send("request");
  assert.equal(doc.posted.at(-1), `${SECRET}m\n${APP}\nrequest`);
  const seen = doc.page("seen").join("\n");
  assert.ok(!seen.includes(SECRET), seen);
});
