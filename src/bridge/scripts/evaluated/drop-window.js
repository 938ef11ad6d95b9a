// Drops a closed window's label from the page's list of windows.
if (window.__HOST_METADATA__ != null) {
  window.__HOST_METADATA__.__windows = window.__HOST_METADATA__.__windows.filter(function (w) {
    return w.label !== __TEMPLATE_label__;
  });
}
