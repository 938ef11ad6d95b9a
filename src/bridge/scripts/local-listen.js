// A listener registration for scripts of this initialization scope; the product has
// none that use it. Same record and table as the listen requests of the page.
function listen(eventName, cb) {
  const table = __TEMPLATE_listenerTable__;
  if (window[table] === void 0) {
    Object.defineProperty(window, table, { value: Object.create(null) });
  }
  if (window[table][eventName] === void 0) {
    Object.defineProperty(window[table], eventName, { value: [] });
  }
  window[table][eventName].push({
    id: 0,
    windowLabel: null,
    handler: window['_' + window.__HOST__.transformCallback(cb)],
  });
}
