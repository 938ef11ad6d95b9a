// Event script: the delivery function the shell calls with {event, windowLabel, payload}.
// Listeners are walked from the last registered to the first; those without a window
// filter, or with the emitting window's label, get the event with their own id.
//
// Only a document whose real origin is the app origin gets events. The origin is read
// now, before any script of the page has run (later the page could replace
// `self.origin`); a document that the app origin serves sandboxed has the app's URL
// but an opaque origin, "null".
(function () {
  'use strict';
  const table = __TEMPLATE_listenerTable__;
  const deliversHere = self.origin === __TEMPLATE_appOrigin__;
  Object.defineProperty(window, __TEMPLATE_deliveryFunction__, {
    value: function (eventData) {
      if (!deliversHere) return;
      const listeners = (window[table] && window[table][eventData.event]) || [];
      for (let i = listeners.length - 1; i >= 0; i--) {
        const listener = listeners[i];
        if (listener.windowLabel === null || listener.windowLabel === eventData.windowLabel) {
          eventData.id = listener.id;
          listener.handler(eventData);
        }
      }
    },
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
