// Post-message script: serialises one bridge request and posts it to the shell.
// Maps travel as plain objects of their entries; everything else as JSON.stringify has it.
(function () {
  'use strict';
  const ipc = window.ipc;
  function replacer(_key, value) {
    return value instanceof Map ? Object.fromEntries(value.entries()) : value;
  }
  Object.defineProperty(window, '__HOST_POST_MESSAGE__', {
    value: function (message) {
      ipc.postMessage(JSON.stringify(message, replacer));
    },
    writable: false,
    configurable: false,
  });
})();
