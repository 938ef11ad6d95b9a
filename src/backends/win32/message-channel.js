// The last hop of the page's messages on WebView2: the engine's own message channel,
// taken when the document starts, before any script of the page has run.
// What holds: the document announces itself once, first of all its texts, with a
// secret that the shell put into this copy of the script, and with a key drawn here for
// this document alone; every later text starts with that key. Both live only in this
// closure, and the shell drops every text without them, so whatever else page code
// posts (through a posting method it still reaches, say on the channel's prototype) is
// never read as ours; and since the shell takes one announcement per document and the
// next document draws a key of its own, a secret or a key that leaked all the same
// dies with its document. The engine reports each message with the URL of the
// document that posted it; the document's real origin, which the engine does not
// report, comes with the announcement, read here before the page could replace
// `self.origin`. A document that its server sandboxes has the opaque origin "null".
// The engine's posting methods are replaced on the channel and its prototypes as well,
// so page code has no easy line to them, but the key is what the shell relies on. The
// announcement also tells the shell the document's origin before it posts anything
// (downloads ask for it). The engine's channel has no replies: the shell answers with
// scripts it evaluates, so the receiver of replies is never called. Evaluates to a
// function of that receiver that returns the sending function.
(function () {
  'use strict';
  const secret = __TEMPLATE_secret__;
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return () => () => {};  // a document without the channel posts nothing
  // Taken now: later page code could replace any of them and see what passes through.
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const prototypeOf = Object.getPrototypeOf;
  const toText = String;
  const post = channel.postMessage;
  const origin = toText(self.origin);

  const random = new Uint8Array(16);
  crypto.getRandomValues(random);
  let key = '';
  for (const byte of random) key += (byte < 16 ? '0' : '') + byte.toString(16);

  const closed = { value: function postMessage() {}, writable: false, configurable: false };
  for (let holder = channel; holder !== null && holder !== Object.prototype; holder = prototypeOf(holder)) {
    for (const name of ['postMessage', 'postMessageWithAdditionalObjects']) {
      try {
        define(holder, name, closed);
      } catch (error) {
        // Not replaceable here: the key still tells our texts from the page's.
      }
    }
  }
  apply(post, channel, [secret + 'd\n' + origin + '\n' + key]);
  return () => (text) => apply(post, channel, [key + 'm\n' + toText(text)]);
})()
