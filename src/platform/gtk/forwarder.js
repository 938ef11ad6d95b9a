// Runs in an isolated world of the top-level document only. Page code cannot see
// this world's globals or the message handler, so everything the shell receives
// comes from the top-level document, with that document's real origin and URL.
// The origin is read here, where the page cannot replace `self.origin`: a document
// that its server sandboxes has an opaque origin ("null") whatever its URL says.
(function () {
  'use strict';
  const MESSAGE = '__TRANSPORT_MESSAGE__';
  const READY = '__TRANSPORT_READY__';
  const PROBE = '__TRANSPORT_PROBE__';
  const handler = window.webkit.messageHandlers.bridge;
  const announce = () => document.dispatchEvent(new CustomEvent(READY));

  document.addEventListener(MESSAGE, (event) => {
    if (typeof event.detail === 'string') {
      handler.postMessage(self.origin + '\n' + location.href + '\n' + event.detail);
    }
  }, true);
  // Whichever world starts first, the page's world learns that messages can flow.
  document.addEventListener(PROBE, announce, true);
  announce();
})();
