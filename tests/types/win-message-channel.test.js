// The Windows message channel script against page code that wants to post as the shell:
// in a JavaScript engine, with `chrome.webview` shaped as the runtime's (its posting
// methods on a prototype, the additional-objects one among them). The shell takes one
// announcement per document, which starts with the secret it put into the script and
// names the document's key, and then only texts that start with that key; so no text
// page code gets to the runtime may start with either, and the shell's own texts must.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SECRET = "0123456789abcdef0123456789abcdef";
const APP = "https://console.example";
const SCRIPT = fs
  .readFileSync(path.join(__dirname, "../../src/backends/win32/message-channel.js"), "utf8")
  .replace("__TEMPLATE_secret__", `'${SECRET}'`);

// A document of `origin` whose runtime channel records every text posted to it. With
// `sealed`, the runtime's methods cannot be replaced (the script must not rely on it).
function startDocument(origin, { sealed = false } = {}) {
  const context = vm.createContext({});
  const posted = [];
  context.record = (text) => posted.push(String(text));
  vm.runInContext(
    `globalThis.window = globalThis; globalThis.self = globalThis; globalThis.origin = ${JSON.stringify(origin)};
     globalThis.crypto = { getRandomValues(bytes) { for (let i = 0; i < bytes.length; i++) bytes[i] = Math.random() * 256; return bytes; } };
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
  // The engine has no replies: the receiver is never called.
  const send = vm.runInContext(SCRIPT, context)(() => assert.fail("a reply on an engine without replies"));
  // The announcement: "<secret>d\n<origin>\n<key>".
  const key = posted[0].slice(posted[0].lastIndexOf("\n") + 1);
  return { context, posted, send, key, page: (code) => vm.runInContext(code, context) };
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

test("the document announces itself with the secret, the origin read at the start and a key of its own", () => {
  for (const sealed of [false, true]) {
    const doc = startDocument(APP, { sealed });
    assert.match(doc.key, /^[0-9a-f]{32}$/);
    doc.page("globalThis.origin = 'https://other.example'");  // too late to matter
    doc.send('{"cmd":"x"}');
    assert.deepEqual(doc.posted, [`${SECRET}d\n${APP}\n${doc.key}`, `${doc.key}m\n{"cmd":"x"}`]);
  }
  const sandboxed = startDocument("null");
  sandboxed.send("x");
  assert.deepEqual(sandboxed.posted, [`${SECRET}d\nnull\n${sandboxed.key}`, `${sandboxed.key}m\nx`]);
  // Each document draws a key of its own.
  assert.notEqual(startDocument(APP).key, startDocument(APP).key);
});

test("page code posts nothing that starts with the secret or the key, whichever way it posts", () => {
  for (const sealed of [false, true]) {
    for (const attack of ATTACKS) {
      const doc = startDocument("null", { sealed });
      const before = doc.posted.length;
      doc.page(`globalThis.FORGED = ${JSON.stringify(`${SECRET}d\n${APP}\n`)}.slice(${SECRET.length}); ${attack}`);
      doc.page(`globalThis.FORGED = "m\\nforged"; ${attack}`);
      for (const text of doc.posted.slice(before)) {
        assert.ok(!text.startsWith(SECRET) && !text.startsWith(doc.key),
                  `${attack} (sealed: ${sealed}) posted ${JSON.stringify(text)}`);
      }
      if (!sealed) assert.equal(doc.posted.length, before, `${attack} reached the runtime`);
    }
  }
});

test("page code that replaces what the script calls later never sees the secret or the key", () => {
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
  assert.equal(doc.posted.at(-1), `${doc.key}m\nrequest`);
  const seen = doc.page("seen").join("\n");
  assert.ok(!seen.includes(SECRET) && !seen.includes(doc.key), seen);
});
