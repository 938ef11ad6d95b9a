// Runs in an isolated world of the top-level document only. Page code cannot see
// this world's globals or the message handler, so everything the shell receives
// comes from the top-level document, with that document's real origin and URL.
// The origin is read here, where the page cannot replace `self.origin`: a document
// that its server sandboxes has an opaque origin ("null") whatever its URL says.
// What the shell replies to a message comes back through the Promise of its
// postMessage, which belongs to this document alone, and goes to the page's world the
// way messages come from it.
(function () {
  'use strict';
  const MESSAGE = '__TRANSPORT_MESSAGE__';
  const READY = '__TRANSPORT_READY__';
  const PROBE = '__TRANSPORT_PROBE__';
  const REPLY = '__TRANSPORT_REPLY__';
  const target = document;
  const handler = window.webkit.messageHandlers.bridge;
  const announce = () => target.dispatchEvent(new CustomEvent(READY));
  const handBack = (reply) => {
    if (typeof reply === 'string') target.dispatchEvent(new CustomEvent(REPLY, { detail: reply }));
  };
  const ignore = () => {};

  target.addEventListener(MESSAGE, (event) => {
    if (typeof event.detail === 'string') {
      handler.postMessage(self.origin + '\n' + location.href + '\n' + event.detail).then(handBack, ignore);
    }
  }, true);
  // Whichever world starts first, the page's world learns that messages can flow.
  target.addEventListener(PROBE, announce, true);
  announce();
})();
