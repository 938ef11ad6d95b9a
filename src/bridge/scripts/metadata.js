// Metadata script: the labels of the windows and of this document's own window.
(function () {
  'use strict';
  Object.defineProperty(window, '__HOST_METADATA__', {
    value: {
      __windows: __TEMPLATE_labels__.map(function (label) { return { label: label }; }),
      __currentWindow: { label: __TEMPLATE_currentLabel__ },
    },
    writable: false,
    configurable: false,
  });
})();
