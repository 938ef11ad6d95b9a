// A listener registration for scripts of this initialization scope; the product has
// none that use it. Its records are made by the listen requests' own record maker
// (evaluated/add-listener.js), which the shell puts in the place of the script hole.
function listen(eventName, cb) {
  __TEMPLATE_script__(__TEMPLATE_listenerTable__, eventName, 0, null, '_' + window.__HOST__.transformCallback(cb));
}
