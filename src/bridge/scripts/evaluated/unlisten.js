// Removes the first listener record of the event with the given id.
(function () {
  const table = window[__TEMPLATE_table__];
  const listeners = table && table[__TEMPLATE_event__];
  if (listeners) {
    const index = listeners.findIndex(function (listener) { return listener.id === __TEMPLATE_id__; });
    if (index > -1) listeners.splice(index, 1);
  }
})()
