// ---- The object -----------------------------------------------------------------------

const __HOST_IIFE__ = namespaceOf({
  app: appApi,
  cli: cliApi,
  clipboard: clipboardApi,
  dialog: dialogApi,
  event: eventApi,
  fs: fsApi,
  globalShortcut: globalShortcutApi,
  http: httpApi,
  invoke,
  notification: notificationApi,
  os: osApi,
  path: pathApi,
  process: processApi,
  shell: shellApi,
  host: hostApi,
  updater: updaterApi,
  window: windowApi,
});
Object.defineProperty(__HOST_IIFE__, "__esModule", { value: true });

window.__HOST__ = __HOST_IIFE__;
