// Transport script: the first script of every top-level document, in the page's
// own world. It defines `window.ipc`, the page's only way to post to the shell,
// and `window.__HOST_DOCUMENT__`, which lets the shell run a script only in the
// document it is meant for.
//
// Messages leave the page as a DOM event that a script in an isolated world (which
// page code cannot see or reach) forwards to the shell together with the URL of
// the document; frames of other origins cannot dispatch events on this document.
(function () {
  'use strict';
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const CustomEventType = CustomEvent;
  const target = document;
  const MESSAGE = '__TRANSPORT_MESSAGE__';
  const READY = '__TRANSPORT_READY__';
  const PROBE = '__TRANSPORT_PROBE__';

  // A secret of this document: the shell only sends it back with scripts meant for it.
  const random = new Uint8Array(16);
  crypto.getRandomValues(random);
  let token = '';
  for (const byte of random) token += (byte < 16 ? '0' : '') + byte.toString(16);

  // Messages posted before the forwarding world is ready wait here.
  let ready = false;
  const pending = [];
  const send = (text) => {
    if (!ready) {
      pending.push(text);
      return;
    }
    apply(dispatch, target, [new CustomEventType(MESSAGE, { detail: token + text })]);
  };
  apply(listen, target, [READY, () => {
    if (ready) return;
    ready = true;
    for (const text of pending.splice(0)) send(text);
  }, true]);
  apply(dispatch, target, [new CustomEventType(PROBE)]);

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
        if (typeof message === 'string') send(message);
      },
    }),
    writable: false,
    configurable: false,
  });

  apply(listen, window, ['mousedown', (event) => {
    if (event.button === 0) send('__WEBVIEW_LEFT_MOUSE_DOWN__');
  }, true]);
  apply(listen, window, ['mousemove', () => send('__WEBVIEW_MOUSE_MOVE__'), true]);

  // The engine ignores window.close() once the history has more than one entry;
  // the page's request to close its own window is honoured all the same.
  window.close = function close() {
    send('__WEBVIEW_CLOSE__');
  };
})();
