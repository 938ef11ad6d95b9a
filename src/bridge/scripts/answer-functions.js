// Answer functions, the page's end of every bridge request, for the page API and the
// core script alike. They are defined once, in the initialization scope rather than on
// `window`, so page code can neither call nor replace the copy the two scripts use.
const answerFunctions = (function () {
  'use strict';
  // Taken when the document starts: a request's bookkeeping looks nothing up on the
  // page's global object, whose every change (each answer function comes and goes
  // there) is costly enough to the engine as it is.
  const page = window;
  const ownProperty = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  const remove = Reflect.deleteProperty;
  const apply = Reflect.apply;
  const PromiseType = Promise;
  const random = crypto;
  const fill = crypto.getRandomValues;
  const drawn = new Uint32Array(1);

  // A random 32-bit id that no answer function holds now: with many requests in
  // flight a draw may repeat, and one request's answer would settle another's.
  function randomId() {
    let id;
    do {
      apply(fill, random, [drawn]);
      id = drawn[0];
    } while (ownProperty(page, '_' + id) !== undefined);
    return id;
  }

  // Defines the answer function "_" + id that the shell's answer script calls.
  function transformCallback(callback, once = false) {
    const id = randomId();
    const name = '_' + id;
    define(page, name, {
      value: (result) => {
        if (once) remove(page, name);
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
    return new PromiseType((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        remove(page, '_' + error);
      }, true);
      const error = transformCallback((reason) => {
        reject(reason);
        remove(page, '_' + callback);
      }, true);
      send(callback, error, reject);
    });
  }

  return Object.freeze({ transformCallback, answeredRequest });
})();
