// Event script: the delivery function the shell calls with {event, windowLabel, payload}.
// Listeners are walked from the last registered to the first; those without a window
// filter, or with the emitting window's label, get the event with their own id.
(function () {
  'use strict';
  const table = __TEMPLATE_listenerTable__;
  Object.defineProperty(window, __TEMPLATE_deliveryFunction__, {
    value: function (eventData) {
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
