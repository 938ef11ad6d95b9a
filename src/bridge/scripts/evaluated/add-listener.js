// The listener records' one maker, for the listen requests and for the initialization
// scope's own listen(): appends {id, windowLabel, handler: window[handlerName]} to the
// listener table's array for the event, making the table and the array as needed. Both
// are read-only properties, so a page cannot swap them out.
(function (table, eventName, id, windowLabel, handlerName) {
  if (window[table] === void 0) {
    Object.defineProperty(window, table, { value: Object.create(null) });
  }
  if (window[table][eventName] === void 0) {
    Object.defineProperty(window[table], eventName, { value: [] });
  }
  window[table][eventName].push({
    id: id,
    windowLabel: windowLabel,
    handler: window[handlerName],
  });
})
