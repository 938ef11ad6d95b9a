// ---- app, cli, clipboard, os, process, globalShortcut ----------------------------------

const appApi = namespaceOf({
  getVersion: () => invokeModule("App", "getAppVersion"),
  getName: () => invokeModule("App", "getAppName"),
  getHostVersion: () => invokeModule("App", "getHostVersion"),
  show: () => invokeModule("App", "show"),
  hide: () => invokeModule("App", "hide"),
});

const cliApi = namespaceOf({
  getMatches: () => invokeModule("Cli", "cliMatches"),
});

const clipboardApi = namespaceOf({
  writeText: (text) => invokeModule("Clipboard", "writeText", { data: text }),
  readText: () => invokeModule("Clipboard", "readText", { data: null }),
});

const osApi = namespaceOf({
  EOL: onWindows ? "\r\n" : "\n",
  platform: () => invokeModule("Os", "platform"),
  version: () => invokeModule("Os", "version"),
  type: () => invokeModule("Os", "osType"),
  arch: () => invokeModule("Os", "arch"),
  tempdir: () => invokeModule("Os", "tempdir"),
});

const processApi = namespaceOf({
  exit: (exitCode = 0) => invokeModule("Process", "exit", { exitCode }),
  relaunch: () => invokeModule("Process", "relaunch"),
});

const globalShortcutApi = namespaceOf({
  register: (shortcut, handler) =>
    invokeModule("GlobalShortcut", "register", { shortcut, handler: transformCallback(handler) }),
  registerAll: (shortcuts, handler) =>
    invokeModule("GlobalShortcut", "registerAll", { shortcuts, handler: transformCallback(handler) }),
  isRegistered: (shortcut) => invokeModule("GlobalShortcut", "isRegistered", { shortcut }),
  unregister: (shortcut) => invokeModule("GlobalShortcut", "unregister", { shortcut }),
  unregisterAll: () => invokeModule("GlobalShortcut", "unregisterAll"),
});
