// Transport script: the first part of every top-level document's injected script,
// in the page's own world. It defines `window.ipc`, the page's only way to post to
// the shell, and `window.__HOST_DOCUMENT__`, which lets the shell run a script only
// in the document it is meant for. `send` is the engine's last hop to the shell,
// supplied by the backend; the shell learns the sender's URL from the engine, so
// nothing here needs to name it.
(function (send) {
  'use strict';
  const apply = Reflect.apply;
  const listen = EventTarget.prototype.addEventListener;

  // A secret of this document: the shell only sends it back with scripts meant for it.
  const random = new Uint8Array(16);
  crypto.getRandomValues(random);
  let token = '';
  for (const byte of random) token += (byte < 16 ? '0' : '') + byte.toString(16);
  const post = (text) => send(token + text);

  Object.defineProperty(window, '__HOST_DOCUMENT__', {
    value: Object.freeze((candidate) => candidate === token),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage(message) {
        // Only strings are messages; anything else is dropped here.
        if (typeof message === 'string') post(message);
      },
    }),
    writable: false,
    configurable: false,
  });

  apply(listen, window, ['mousedown', (event) => {
    if (event.button === 0) post('__WEBVIEW_LEFT_MOUSE_DOWN__');
  }, true]);
  apply(listen, window, ['mousemove', () => post('__WEBVIEW_MOUSE_MOVE__'), true]);

  // Engines ignore window.close() once the history has more than one entry; the
  // page's request to close its own window is honoured all the same.
  window.close = function close() {
    post('__WEBVIEW_CLOSE__');
  };
})
