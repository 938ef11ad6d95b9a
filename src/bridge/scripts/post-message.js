// Post-message script: serialises one bridge request and posts it to the shell.
// Maps travel as plain objects of their entries; everything else as JSON.stringify has it.
(function () {
  'use strict';
  const ipc = window.ipc;
  const isArray = Array.isArray;
  const keys = Object.keys;
  const lookupGetter = Object.prototype.__lookupGetter__;
  // Deeper than this, data is written with the replacer (cyclic data among it, whose
  // error the replacer's JSON.stringify raises as ever). The shell reads no deeper.
  const DEPTH = 128;

  function replacer(_key, value) {
    return value instanceof Map ? Object.fromEntries(value.entries()) : value;
  }

  // Whether `value` is written the same with the replacer and without: it holds no Map,
  // nothing with a toJSON (which may return one) and no getter (which may return one
  // when JSON.stringify reads it again). The replacer calls a page function for every
  // value, which keeps the engine off its fast path: for a megabyte of records it costs
  // several times this walk and the plain serialisation together.
  function plain(value, depth) {
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return true;
    if (value instanceof Map || typeof value.toJSON === 'function') return false;
    if (typeof value === 'function') return true;  // left out, whatever it holds
    if (depth === DEPTH || value.__lookupGetter__ !== lookupGetter) return false;
    if (isArray(value)) {
      for (let i = 0; i < value.length; i++) {
        if (value.__lookupGetter__(i) !== undefined || !plain(value[i], depth + 1)) return false;
      }
      return true;
    }
    const names = keys(value);
    for (let i = 0; i < names.length; i++) {
      if (value.__lookupGetter__(names[i]) !== undefined || !plain(value[names[i]], depth + 1)) return false;
    }
    return true;
  }

  Object.defineProperty(window, '__HOST_POST_MESSAGE__', {
    value: function (message) {
      ipc.postMessage(plain(message, 0) ? JSON.stringify(message) : JSON.stringify(message, replacer));
    },
    writable: false,
    configurable: false,
  });
})();
