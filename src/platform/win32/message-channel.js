// The last hop of the page's messages on WebView2: the engine's own message channel,
// taken when the document starts, before any script of the page has run.
// What holds: every text this script sends starts with a secret that the shell put
// into this copy of the script and that lives only in this closure; the shell drops
// every text without it, so whatever else page code posts (through a posting method
// it still reaches, say on the channel's prototype) is never read as ours. The
// engine reports each message with the URL of the document that posted it; the
// document's real origin, which the engine does not report, follows the secret, read
// here before the page could replace `self.origin`. A document that its server
// sandboxes has the opaque origin "null". The engine's posting methods are replaced on
// the channel and its prototypes as well, so page code has no easy line to them, but
// the secret is what the shell relies on. The document announces itself once, so
// that the shell knows its origin before it posts anything (downloads ask for it).
// Evaluates to the sending function.
(function () {
  'use strict';
  const secret = __TEMPLATE_secret__;
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return () => {};  // a document without the channel posts nothing
  // Taken now: later page code could replace any of them and see what passes through.
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const prototypeOf = Object.getPrototypeOf;
  const toText = String;
  const post = channel.postMessage;
  const origin = toText(self.origin);

  const closed = { value: function postMessage() {}, writable: false, configurable: false };
  for (let holder = channel; holder !== null && holder !== Object.prototype; holder = prototypeOf(holder)) {
    for (const name of ['postMessage', 'postMessageWithAdditionalObjects']) {
      try {
        define(holder, name, closed);
      } catch (error) {
        // Not replaceable here: the secret still tells our texts from the page's.
      }
    }
  }
  const send = (kind, text) => apply(post, channel, [secret + kind + '\n' + origin + '\n' + text]);
  send('d', '');
  return (text) => send('m', toText(text));
})()
