// Pattern script: which bridge pattern this document uses, deep-frozen.
(function () {
  'use strict';
  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value !== null && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }
  Object.defineProperty(window, '__HOST_PATTERN__', {
    value: deepFreeze({ pattern: __TEMPLATE_pattern__ }),
    writable: false,
    configurable: false,
  });
})();
