// IPC script: sends one bridge request the way the bridge pattern says.
(function () {
  'use strict';
  const pattern = window.__HOST_PATTERN__.pattern;
  const post = window.__HOST_POST_MESSAGE__;
  Object.defineProperty(window, '__HOST_IPC__', {
    value: Object.freeze(function (message) {
      // "brownfield": the request goes as it is.
      if (pattern === 'brownfield') post(message);
    }),
    writable: false,
    configurable: false,
  });
})();
