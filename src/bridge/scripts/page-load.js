// Page-load notice: tells the shell that this document's scripts are in place.
(function () {
  'use strict';
  function notify() {
    window.__HOST_INVOKE__('__initialized', { url: window.location.href });
  }
  if (window.ipc) {
    notify();
  } else {
    window.addEventListener('DOMContentLoaded', notify);
  }
})();
