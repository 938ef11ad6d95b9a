// Transport script: the first part of every top-level document's injected script,
// in the page's own world. It defines `window.ipc`, the page's only way to post to
// the shell, and `window.__HOST_DOCUMENT__`, which lets the shell run a script only
// in the document it is meant for. `connect` is the engine's last hop to the shell,
// supplied by the backend: given the receiver of the shell's replies it returns the
// sending function. The shell learns the sender's URL from the engine, so nothing
// here needs to name it.
(function (connect) {
  'use strict';
  const apply = Reflect.apply;
  const listen = EventTarget.prototype.addEventListener;
  const parse = JSON.parse;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;

  // An answer that came back as the reply to its request, on engines that have them:
  // "<callback id> <JSON value>". It does what the answer script does elsewhere: calls
  // the answer function "_" + id with the value, or warns when the function is gone.
  function receive(text) {
    const space = apply(indexOf, text, [' ']);
    if (space < 0) return;
    const id = apply(slice, text, [0, space]);
    const name = '_' + id;
    if (window[name]) {
      window[name](parse(apply(slice, text, [space + 1])));
    } else {
      console.warn(__TEMPLATE_missingBeforeId__ + id + __TEMPLATE_missingAfterId__);
    }
  }
  const send = connect(receive);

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
