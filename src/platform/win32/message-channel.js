// The last hop of the page's messages on WebView2: the engine's own message
// channel, taken when the document starts so that later page code cannot swap it.
// The engine reports each message with the URL of the document that posted it; the
// document's real origin, which the engine does not report, goes first in the text,
// read here before any script of the page has run (later the page could replace
// `self.origin`). A document that its server sandboxes has the opaque origin "null".
// Page code gets no direct line to the channel. Evaluates to the sending function.
(function () {
  'use strict';
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return () => {};  // a document without the channel posts nothing
  const post = channel.postMessage;
  const origin = self.origin;
  try {
    Object.defineProperty(channel, 'postMessage', { value: function postMessage() {}, writable: false });
  } catch (error) {
    // An engine that does not let go of it: the shell then relies on the origin above.
  }
  return (text) => Reflect.apply(post, channel, [origin + '\n' + text]);
})()
