// Answer functions, the page's end of every bridge request, for the page API and the
// core script alike. They are defined once, in the initialization scope rather than on
// `window`, so page code can neither call nor replace the copy the two scripts use.
const answerFunctions = (function () {
  'use strict';
  const ownProperty = Object.getOwnPropertyDescriptor;

  // A random 32-bit id that no answer function holds now: with many requests in
  // flight a draw may repeat, and one request's answer would settle another's.
  function randomId() {
    let id;
    do {
      id = window.crypto.getRandomValues(new Uint32Array(1))[0];
    } while (ownProperty(window, '_' + id) !== undefined);
    return id;
  }

  // Defines the answer function "_" + id that the shell's answer script calls.
  function transformCallback(callback, once = false) {
    const id = randomId();
    const name = '_' + id;
    Object.defineProperty(window, name, {
      value: (result) => {
        if (once) Reflect.deleteProperty(window, name);
        return callback ? callback(result) : undefined;
      },
      writable: false,
      configurable: true,
    });
    return id;
  }

  // A promise for one request: `send(callback, error, reject)` gets the ids of two
  // one-shot answer functions; the one the shell calls settles it and removes the other.
  function answeredRequest(send) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        Reflect.deleteProperty(window, '_' + error);
      }, true);
      const error = transformCallback((reason) => {
        reject(reason);
        Reflect.deleteProperty(window, '_' + callback);
      }, true);
      send(callback, error, reject);
    });
  }

  return Object.freeze({ transformCallback, answeredRequest });
})();
