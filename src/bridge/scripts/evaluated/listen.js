// Appends one listener record to the listener table's array for the event, making the
// table and the array as needed. Both are read-only properties, so a page cannot swap
// them out.
(function () {
  if (window[__TEMPLATE_table__] === void 0) {
    Object.defineProperty(window, __TEMPLATE_table__, { value: Object.create(null) });
  }
  if (window[__TEMPLATE_table__][__TEMPLATE_event__] === void 0) {
    Object.defineProperty(window[__TEMPLATE_table__], __TEMPLATE_event__, { value: [] });
  }
  window[__TEMPLATE_table__][__TEMPLATE_event__].push({
    id: __TEMPLATE_id__,
    windowLabel: __TEMPLATE_label__,
    handler: window[__TEMPLATE_handler__],
  });
})()
