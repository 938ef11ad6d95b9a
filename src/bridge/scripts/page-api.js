// The page API object `window.__HOST__`: a ready-made bridge client, so the console page
// needs no library of its own. Every function either works purely in the page or sends
// one bridge request; whether the shell carries a request out is decided on the native
// side. Runs inside its own function scope, after `__HOST_IPC__` exists; the core script
// that runs next adds `transformCallback` to the object.
"use strict";

// ---- Bridge requests ----------------------------------------------------------------

const ownProperty = Object.getOwnPropertyDescriptor;

// A random 32-bit id that no answer function holds now: with many requests in
// flight a draw may repeat, and one request's answer would settle another's.
function randomId() {
  let id;
  do {
    id = window.crypto.getRandomValues(new Uint32Array(1))[0];
  } while (ownProperty(window, `_${id}`) !== undefined);
  return id;
}

// Defines the answer function "_" + id that the shell's answer script calls.
function transformCallback(callback, once = false) {
  const id = randomId();
  const name = "_" + id;
  Object.defineProperty(window, name, {
    value: (result) => {
      if (once) Reflect.deleteProperty(window, name);
      return callback ? callback(result) : undefined;
    },
    writable: false,
    configurable: true,
  });
  return id;
}

// Sends at once. The generated fields come first; an argument with the same name
// replaces the value but keeps the place.
function invoke(cmd, args = {}) {
  return new Promise((resolve, reject) => {
    const callback = transformCallback((result) => {
      resolve(result);
      Reflect.deleteProperty(window, "_" + error);
    }, true);
    const error = transformCallback((reason) => {
      reject(reason);
      Reflect.deleteProperty(window, "_" + callback);
    }, true);
    window.__HOST_IPC__({ cmd, callback, error, ...args });
  });
}

function invokeModule(module, cmd, fields) {
  return invoke("host", { __hostModule: module, message: { cmd, ...fields } });
}

// ---- Shared helpers -----------------------------------------------------------------

// Namespace members are enumerable, read-only getters, like the exports of a module.
function namespaceOf(members) {
  const namespace = {};
  for (const name of Object.keys(members)) {
    Object.defineProperty(namespace, name, { enumerable: true, get: () => members[name] });
  }
  return namespace;
}

// Numbered from 1, with the reverse mapping from number to name.
function numericEnum(names) {
  const enumeration = {};
  names.forEach((name, index) => {
    enumeration[(enumeration[name] = index + 1)] = name;
  });
  return enumeration;
}

// Bytes travel as JSON arrays of numbers.
function toByteArray(bytes) {
  return Array.from(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
}

const onWindows = navigator.appVersion.includes("Win");

// ---- event ---------------------------------------------------------------------------

const HostEvent = {
  WINDOW_RESIZED: "host://resize",
  WINDOW_MOVED: "host://move",
  WINDOW_CLOSE_REQUESTED: "host://close-requested",
  WINDOW_CREATED: "host://window-created",
  WINDOW_DESTROYED: "host://destroyed",
  WINDOW_FOCUS: "host://focus",
  WINDOW_BLUR: "host://blur",
  WINDOW_SCALE_FACTOR_CHANGED: "host://scale-change",
  WINDOW_THEME_CHANGED: "host://theme-changed",
  WINDOW_FILE_DROP: "host://file-drop",
  WINDOW_FILE_DROP_HOVER: "host://file-drop-hover",
  WINDOW_FILE_DROP_CANCELLED: "host://file-drop-cancelled",
  MENU: "host://menu",
  CHECK_UPDATE: "host://update",
  UPDATE_AVAILABLE: "host://update-available",
  INSTALL_UPDATE: "host://update-install",
  STATUS_UPDATE: "host://update-status",
  DOWNLOAD_PROGRESS: "host://update-download-progress",
};

// A handler's answer function goes once the shell has answered the unlisten (or refused
// the listen): the listener table holds the function itself, so nothing calls it by name
// after that, and a page that listens and stops again and again keeps none of them.
function dropAnswerFunction(handlerId) {
  Reflect.deleteProperty(window, "_" + handlerId);
}

function unlisten(event, eventId, handlerId) {
  return invokeModule("Event", "unlisten", { event, eventId }).finally(() => dropAnswerFunction(handlerId));
}

function listenWith(event, windowLabel, handlerId) {
  return invokeModule("Event", "listen", { event, windowLabel, handler: handlerId }).then(
    (eventId) => async () => unlisten(event, eventId, handlerId),
    (reason) => {
      dropAnswerFunction(handlerId);
      throw reason;
    },
  );
}

// windowLabel null: the event from any source. Resolves with the function that stops listening.
function listenTo(event, windowLabel, handler) {
  return listenWith(event, windowLabel, transformCallback(handler));
}

// Deliveries can still arrive while the unlisten request is on its way: only the first counts.
function onceTo(event, windowLabel, handler) {
  let called = false;
  const handlerId = transformCallback((eventData) => {
    if (called) return;
    called = true;
    handler(eventData);
    unlisten(event, eventData.id, handlerId).catch(() => {});
  });
  return listenWith(event, windowLabel, handlerId);
}

function emitTo(event, windowLabel, payload) {
  return invokeModule("Event", "emit", { event, windowLabel, payload });
}

const eventApi = namespaceOf({
  listen: (event, handler) => listenTo(event, null, handler),
  once: (event, handler) => onceTo(event, null, handler),
  emit: (event, payload) => emitTo(event, undefined, payload),
  HostEvent,
});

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

// ---- dialog ---------------------------------------------------------------------------

// A string in place of the options is the title.
function dialogFields(message, options, buttonLabels) {
  const opts = typeof options === "string" ? { title: options } : options ?? {};
  return { message: message.toString(), title: opts.title?.toString(), type: opts.type, ...buttonLabels(opts) };
}

function pickerOptions(options) {
  return typeof options === "object" ? Object.freeze(options) : options;
}

const dialogApi = namespaceOf({
  open: (options = {}) => invokeModule("Dialog", "openDialog", { options: pickerOptions(options) }),
  save: (options = {}) => invokeModule("Dialog", "saveDialog", { options: pickerOptions(options) }),
  message: (message, options) =>
    invokeModule("Dialog", "messageDialog", dialogFields(message, options, (opts) => ({
      buttonLabel: opts.okLabel?.toString(),
    }))),
  ask: (message, options) =>
    invokeModule("Dialog", "askDialog", dialogFields(message, options, (opts) => ({
      buttonLabels: [opts.okLabel?.toString() ?? "Yes", opts.cancelLabel?.toString() ?? "No"],
    }))),
  confirm: (message, options) =>
    invokeModule("Dialog", "confirmDialog", dialogFields(message, options, (opts) => ({
      buttonLabels: [opts.okLabel?.toString() ?? "Ok", opts.cancelLabel?.toString() ?? "Cancel"],
    }))),
});

// ---- fs -------------------------------------------------------------------------------

const BaseDirectory = numericEnum([
  "Audio", "Cache", "Config", "Data", "LocalData", "Desktop", "Document", "Download", "Executable",
  "Font", "Home", "Picture", "Public", "Runtime", "Template", "Video", "Resource", "App", "Log",
  "Temp", "AppConfig", "AppData", "AppLocalData", "AppCache", "AppLog",
]);

// Writers take (path, contents, options) or ({path, contents}, options).
function writeRequest(file, contentsOrOptions, options, toBytes) {
  const [path, contents, opts] = typeof file === "object" && file !== null
    ? [file.path, file.contents, contentsOrOptions]
    : [file, contentsOrOptions, options];
  return invokeModule("Fs", "writeFile", { path, contents: toBytes(contents), options: opts ?? {} });
}

const textBytes = (text) => Array.from(new TextEncoder().encode(text));

function writeTextFile(file, contentsOrOptions, options) {
  return writeRequest(file, contentsOrOptions, options, textBytes);
}

const pathRequest = (cmd) => (path, options = {}) => invokeModule("Fs", cmd, { path, options });

const fsApi = namespaceOf({
  BaseDirectory,
  Dir: BaseDirectory,
  readTextFile: pathRequest("readTextFile"),
  readBinaryFile: (path, options = {}) =>
    invokeModule("Fs", "readFile", { path, options }).then((bytes) => Uint8Array.from(bytes)),
  writeTextFile,
  writeFile: writeTextFile,
  writeBinaryFile: (file, contentsOrOptions, options) =>
    writeRequest(file, contentsOrOptions, options, toByteArray),
  readDir: pathRequest("readDir"),
  createDir: pathRequest("createDir"),
  removeDir: pathRequest("removeDir"),
  removeFile: pathRequest("removeFile"),
  exists: pathRequest("exists"),
  copyFile: (source, destination, options = {}) =>
    invokeModule("Fs", "copyFile", { source, destination, options }),
  renameFile: (oldPath, newPath, options = {}) =>
    invokeModule("Fs", "renameFile", { oldPath, newPath, options }),
});

// ---- path -----------------------------------------------------------------------------

const resolvePath = (path, directory) => invokeModule("Path", "resolvePath", { path, directory });

const directoryOf = {
  appDir: "AppConfig", appConfigDir: "AppConfig", appDataDir: "AppData", appLocalDataDir: "AppLocalData",
  appCacheDir: "AppCache", appLogDir: "AppLog", logDir: "AppLog", audioDir: "Audio", cacheDir: "Cache",
  configDir: "Config", dataDir: "Data", localDataDir: "LocalData", desktopDir: "Desktop",
  documentDir: "Document", downloadDir: "Download", executableDir: "Executable", fontDir: "Font",
  homeDir: "Home", pictureDir: "Picture", publicDir: "Public", runtimeDir: "Runtime",
  templateDir: "Template", videoDir: "Video", resourceDir: "Resource",
};
const directoryMembers = Object.fromEntries(Object.entries(directoryOf).map(
  ([member, directory]) => [member, () => resolvePath("", BaseDirectory[directory])]));

const pathApi = namespaceOf({
  BaseDirectory,
  Dir: BaseDirectory,
  sep: onWindows ? "\\" : "/",
  delimiter: onWindows ? ";" : ":",
  ...directoryMembers,
  resolveResource: (resourcePath) => resolvePath(resourcePath, BaseDirectory.Resource),
  resolve: (...paths) => invokeModule("Path", "resolve", { paths }),
  join: (...paths) => invokeModule("Path", "join", { paths }),
  normalize: (path) => invokeModule("Path", "normalize", { path }),
  dirname: (path) => invokeModule("Path", "dirname", { path }),
  extname: (path) => invokeModule("Path", "extname", { path }),
  basename: (path, ext) => invokeModule("Path", "basename", { path, ext }),
  isAbsolute: (path) => invokeModule("Path", "isAbsolute", { path }),
});

// ---- http -----------------------------------------------------------------------------

const ResponseType = numericEnum(["JSON", "Text", "Binary"]);

// A form value is text, bytes, or a file given by path or bytes.
function formValue(value) {
  if (typeof value === "string") return value;
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) return toByteArray(value);
  const file = typeof value.file === "string" ? value.file : toByteArray(value.file);
  return { file, mime: value.mime, fileName: value.fileName };
}

class Body {
  constructor(type, payload) {
    this.type = type;
    this.payload = payload;
  }
  static form(data) {
    const form = {};
    const entries = data instanceof FormData ? data.entries() : Object.entries(data);
    for (const [key, value] of entries) form[key] = formValue(value);
    return new Body("Form", form);
  }
  static json(data) { return new Body("Json", data); }
  static text(value) { return new Body("Text", value); }
  static bytes(bytes) { return new Body("Bytes", toByteArray(bytes)); }
}

class Response {
  constructor(response) {
    this.url = response.url;
    this.status = response.status;
    this.ok = this.status >= 200 && this.status < 300;
    this.headers = response.headers;
    this.rawHeaders = response.rawHeaders;
    this.data = response.data;
  }
}

// Error bodies that are not JSON stay text; a successful one must be JSON or empty.
function parseJsonData(response) {
  try {
    response.data = JSON.parse(response.data);
  } catch (error) {
    if (response.ok && response.data === "") response.data = {};
    else if (response.ok) {
      throw new Error(`Failed to parse response \`${response.data}\` as JSON: ${error}; ` +
        "try setting the `responseType` option to `ResponseType.Text` or `ResponseType.Binary` " +
        "if the API does not return a JSON response.");
    }
  }
}

class Client {
  constructor(id) {
    this.id = id;
  }
  drop() {
    return invokeModule("Http", "dropClient", { client: this.id });
  }
  async request(options) {
    // JSON is fetched as text and parsed here, so an empty or failed body can be reported well.
    const asJson = !options.responseType || options.responseType === ResponseType.JSON;
    const sent = asJson ? { ...options, responseType: ResponseType.Text } : options;
    const response = new Response(await invokeModule("Http", "httpRequest", { client: this.id, options: sent }));
    if (asJson) parseJsonData(response);
    return response;
  }
  get(url, options) { return this.request({ method: "GET", url, ...options }); }
  post(url, body, options) { return this.request({ method: "POST", url, body, ...options }); }
  put(url, body, options) { return this.request({ method: "PUT", url, body, ...options }); }
  patch(url, options) { return this.request({ method: "PATCH", url, ...options }); }
  delete(url, options) { return this.request({ method: "DELETE", url, ...options }); }
}

function getClient(options) {
  return invokeModule("Http", "createClient", { options }).then((id) => new Client(id));
}

let sharedClient = null;

function fetch(url, options) {
  if (sharedClient === null) {
    sharedClient = getClient();
    sharedClient.catch(() => { sharedClient = null; }); // the next fetch tries again
  }
  return sharedClient.then((client) => client.request({ method: options?.method ?? "GET", url, ...options }));
}

const httpApi = namespaceOf({ getClient, fetch, Body, Client, Response, ResponseType });

// ---- notification ---------------------------------------------------------------------

const notificationApi = namespaceOf({
  isPermissionGranted: async () => {
    const permission = window.Notification.permission;
    if (permission !== "default") return permission === "granted";
    return invokeModule("Notification", "isNotificationPermissionGranted");
  },
  requestPermission: () => window.Notification.requestPermission(),
  sendNotification: (options) => {
    if (typeof options === "string") new window.Notification(options);
    else new window.Notification(options.title, options);
  },
});

// ---- shell ----------------------------------------------------------------------------

// A minimal page-side emitter for child process events.
class EventEmitter {
  #listeners = new Map(); // event name -> [{ listener, once }]

  #add(event, listener, once, prepend) {
    if (!this.#listeners.has(event)) this.#listeners.set(event, []);
    const records = this.#listeners.get(event);
    if (prepend) records.unshift({ listener, once });
    else records.push({ listener, once });
    return this;
  }
  on(event, listener) { return this.#add(event, listener, false, false); }
  addListener(event, listener) { return this.on(event, listener); }
  once(event, listener) { return this.#add(event, listener, true, false); }
  prependListener(event, listener) { return this.#add(event, listener, false, true); }
  prependOnceListener(event, listener) { return this.#add(event, listener, true, true); }
  // Removes the most recently added registration of the listener.
  off(event, listener) {
    const records = this.#listeners.get(event) ?? [];
    const index = records.map((record) => record.listener).lastIndexOf(listener);
    if (index >= 0) records.splice(index, 1);
    return this;
  }
  removeListener(event, listener) { return this.off(event, listener); }
  removeAllListeners(event) {
    if (event === undefined) this.#listeners.clear();
    else this.#listeners.delete(event);
    return this;
  }
  emit(event, ...args) {
    const records = this.#listeners.get(event);
    if (!records?.length) return false;
    this.#listeners.set(event, records.filter((record) => !record.once));
    for (const { listener } of records) listener(...args);
    return true;
  }
  listenerCount(event) {
    return this.#listeners.get(event)?.length ?? 0;
  }
}

class Child {
  constructor(pid) {
    this.pid = pid;
  }
  write(data) {
    const buffer = typeof data === "string" ? data : toByteArray(data);
    return invokeModule("Shell", "stdinWrite", { pid: this.pid, buffer });
  }
  kill() {
    return invokeModule("Shell", "killChild", { pid: this.pid });
  }
}

class Command extends EventEmitter {
  constructor(program, args = [], options) {
    super();
    this.program = program;
    this.args = typeof args === "string" ? [args] : args;
    this.options = { ...options };
    this.stdout = new EventEmitter();
    this.stderr = new EventEmitter();
  }
  static sidecar(program, args = [], options) {
    const command = new Command(program, args, options);
    command.options.sidecar = true;
    return command;
  }
  spawn() {
    const onEvent = ({ event, payload }) => {
      if (event === "Error") this.emit("error", payload);
      else if (event === "Terminated") this.emit("close", payload);
      else if (event === "Stdout") this.stdout.emit("data", payload);
      else if (event === "Stderr") this.stderr.emit("data", payload);
    };
    return invokeModule("Shell", "execute", {
      program: this.program,
      args: Object.freeze(this.args),
      options: this.options,
      onEventFn: transformCallback(onEvent),
    }).then((pid) => new Child(pid));
  }
  execute() {
    return new Promise((resolve, reject) => {
      const stdout = [];
      const stderr = [];
      this.stdout.on("data", (line) => stdout.push(line));
      this.stderr.on("data", (line) => stderr.push(line));
      this.on("error", reject);
      this.on("close", ({ code, signal }) =>
        resolve({ code, signal, stdout: stdout.join("\n"), stderr: stderr.join("\n") }));
      this.spawn().catch(reject);
    });
  }
}

const shellApi = namespaceOf({
  open: (path, openWith) => invokeModule("Shell", "open", { path, with: openWith }),
  Command,
  Child,
  EventEmitter,
});

// ---- host -----------------------------------------------------------------------------

function convertFileSrc(filePath, protocol = "asset") {
  const path = encodeURIComponent(filePath);
  return navigator.userAgent.includes("Windows")
    ? `https://${protocol}.localhost/${path}`
    : `${protocol}://localhost/${path}`;
}

const hostApi = namespaceOf({ transformCallback, invoke, convertFileSrc });

// ---- updater --------------------------------------------------------------------------

function onUpdaterEvent(handler) {
  return listenTo(HostEvent.STATUS_UPDATE, null, (event) => handler(event.payload));
}

// One page-driven update step: listen to the status events (and whatever `listenMore`
// adds), then emit `trigger`. Stops listening to the status events once settled.
function updateStep(trigger, onStatus, listenMore = () => undefined) {
  return new Promise((resolve, reject) => {
    let settled = false;
    let stopStatus = null;
    const stop = () => {
      if (stopStatus) stopStatus().catch(() => {});
    };
    const settle = (finish) => (value) => {
      if (settled) return;
      settled = true;
      stop();
      finish(value);
    };
    const done = { resolve: settle(resolve), reject: settle(reject) };
    const moreListening = listenMore(done);
    const statusListening = onUpdaterEvent((status) => {
      if (status.error) done.reject(status.error);
      else onStatus(status, done);
    }).then((stopListening) => {
      stopStatus = stopListening;
      if (settled) stop();
    });
    Promise.all([moreListening, statusListening])
      .then(() => settled || emitTo(trigger))
      .catch(done.reject);
  });
}

const updaterApi = namespaceOf({
  onUpdaterEvent,
  checkUpdate: () => updateStep(
    HostEvent.CHECK_UPDATE,
    (status, done) => { if (status.status === "UPTODATE") done.resolve({ shouldUpdate: false }); },
    (done) => onceTo(HostEvent.UPDATE_AVAILABLE, null,
      (event) => done.resolve({ manifest: event.payload, shouldUpdate: true }))),
  installUpdate: () => updateStep(
    HostEvent.INSTALL_UPDATE,
    (status, done) => { if (status.status === "DONE") done.resolve(); }),
});

// ---- window ---------------------------------------------------------------------------

const UserAttentionType = numericEnum(["Critical", "Informational"]);

class LogicalSize {
  constructor(width, height) {
    this.type = "Logical";
    this.width = width;
    this.height = height;
  }
}

class PhysicalSize {
  constructor(width, height) {
    this.type = "Physical";
    this.width = width;
    this.height = height;
  }
  toLogical(scaleFactor) {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }
}

class LogicalPosition {
  constructor(x, y) {
    this.type = "Logical";
    this.x = x;
    this.y = y;
  }
}

class PhysicalPosition {
  constructor(x, y) {
    this.type = "Physical";
    this.x = x;
    this.y = y;
  }
  toLogical(scaleFactor) {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }
}

class CloseRequestedEvent {
  #prevented = false;

  constructor(event) {
    this.event = event.event;
    this.windowLabel = event.windowLabel;
    this.id = event.id;
  }
  preventDefault() { this.#prevented = true; }
  isPreventDefault() { return this.#prevented; }
}

const physicalSize = ({ width, height }) => new PhysicalSize(width, height);
const physicalPosition = ({ x, y }) => new PhysicalPosition(x, y);
const monitorFrom = (monitor) =>
  monitor && { ...monitor, position: physicalPosition(monitor.position), size: physicalSize(monitor.size) };

// No label: the window that sends the request.
function manage(label, type, payload) {
  return invokeModule("Window", "manage", { data: { label, cmd: { type, payload } } });
}

// Thrown before anything is sent, so a wrong argument never reaches the shell.
function sizePayload(size) {
  if (!(size instanceof LogicalSize || size instanceof PhysicalSize)) {
    throw new Error("the `size` argument must be either a LogicalSize or a PhysicalSize instance");
  }
  return { type: size.type, data: { width: size.width, height: size.height } };
}

function positionPayload(position) {
  if (!(position instanceof LogicalPosition || position instanceof PhysicalPosition)) {
    throw new Error("the `position` argument must be either a LogicalPosition or a PhysicalPosition instance");
  }
  return { type: position.type, data: { x: position.x, y: position.y } };
}

function removeItem(list, item) {
  const index = list.indexOf(item);
  if (index >= 0) list.splice(index, 1);
}

const windowLabels = () => window.__HOST_METADATA__.__windows.map((entry) => entry.label);

// Events that the window object raises itself, never through the shell.
const LOCAL_EVENTS = ["host://created", "host://error"];

class WebviewWindow {
  #localHandlers = new Map(LOCAL_EVENTS.map((event) => [event, []]));

  constructor(label, options = {}) {
    this.label = label;
    if (!options.skip) {
      invokeModule("Window", "createWebview", { data: { options: { label, ...options } } })
        .then(() => this.emit("host://created"), (reason) => this.emit("host://error", reason));
    }
  }
  static getByLabel(label) {
    return windowLabels().includes(label) ? new WebviewWindow(label, { skip: true }) : null;
  }

  listen(event, handler) {
    const local = this.#localHandlers.get(event);
    if (!local) return listenTo(event, this.label, handler);
    local.push(handler);
    return Promise.resolve(async () => removeItem(local, handler));
  }
  once(event, handler) {
    const local = this.#localHandlers.get(event);
    if (!local) return onceTo(event, this.label, handler);
    const handleOnce = (eventData) => {
      removeItem(local, handleOnce);
      handler(eventData);
    };
    return this.listen(event, handleOnce);
  }
  emit(event, payload) {
    const local = this.#localHandlers.get(event);
    if (!local) return emitTo(event, this.label, payload);
    for (const handler of [...local]) handler({ event, id: -1, windowLabel: this.label, payload });
    return Promise.resolve();
  }

  requestUserAttention(requestType) {
    const payload = requestType == null ? null
      : { type: requestType === UserAttentionType.Critical ? "Critical" : "Informational" };
    return manage(this.label, "requestUserAttention", payload);
  }
  setSize(size) { return manage(this.label, "setSize", sizePayload(size)); }
  setMinSize(size) { return manage(this.label, "setMinSize", size == null ? null : sizePayload(size)); }
  setMaxSize(size) { return manage(this.label, "setMaxSize", size == null ? null : sizePayload(size)); }
  setPosition(position) { return manage(this.label, "setPosition", positionPayload(position)); }
  setCursorPosition(position) { return manage(this.label, "setCursorPosition", positionPayload(position)); }
  setIcon(icon) {
    return manage(this.label, "setIcon", { icon: typeof icon === "string" ? icon : toByteArray(icon) });
  }

  onResized(handler) {
    return this.listen(HostEvent.WINDOW_RESIZED, (event) => handler({ ...event, payload: physicalSize(event.payload) }));
  }
  onMoved(handler) {
    return this.listen(HostEvent.WINDOW_MOVED, (event) => handler({ ...event, payload: physicalPosition(event.payload) }));
  }
  // Listening keeps the window open; unless the handler prevents it, the window is then closed from here.
  onCloseRequested(handler) {
    return this.listen(HostEvent.WINDOW_CLOSE_REQUESTED, async (event) => {
      const request = new CloseRequestedEvent(event);
      await handler(request);
      if (!request.isPreventDefault()) await this.close();
    });
  }
  onFocusChanged(handler) {
    return stopAllWith([
      this.listen(HostEvent.WINDOW_FOCUS, (event) => handler({ ...event, payload: true })),
      this.listen(HostEvent.WINDOW_BLUR, (event) => handler({ ...event, payload: false })),
    ]);
  }
  onScaleChanged(handler) { return this.listen(HostEvent.WINDOW_SCALE_FACTOR_CHANGED, handler); }
  onMenuClicked(handler) { return this.listen(HostEvent.MENU, handler); }
  onFileDropEvent(handler) {
    const as = (payload) => (event) => handler({ ...event, payload: payload(event.payload) });
    return stopAllWith([
      this.listen(HostEvent.WINDOW_FILE_DROP, as((paths) => ({ type: "drop", paths }))),
      this.listen(HostEvent.WINDOW_FILE_DROP_HOVER, as((paths) => ({ type: "hover", paths }))),
      this.listen(HostEvent.WINDOW_FILE_DROP_CANCELLED, as(() => ({ type: "cancel" }))),
    ]);
  }
  onThemeChanged(handler) { return this.listen(HostEvent.WINDOW_THEME_CHANGED, handler); }
}

// One function that stops several listeners.
function stopAllWith(listenings) {
  return Promise.all(listenings).then((stops) => async () => {
    await Promise.all(stops.map((stop) => stop()));
  });
}

// The remaining window methods are one `manage` request each, grouped by how they
// treat their argument and their answer.
function addWindowMethods(types, send) {
  for (const type of types) {
    Object.defineProperty(WebviewWindow.prototype, type, {
      value: function (argument) { return send(this.label, type, argument); },
      writable: true,
      configurable: true,
    });
  }
}
addWindowMethods([
  "scaleFactor", "isFullscreen", "isMinimized", "isMaximized", "isDecorated", "isResizable", "isVisible",
  "title", "theme", "center", "maximize", "unmaximize", "toggleMaximize", "minimize", "unminimize",
  "show", "hide", "close", "setFocus", "startDragging",
], (label, type) => manage(label, type));
addWindowMethods(["innerPosition", "outerPosition"], (label, type) => manage(label, type).then(physicalPosition));
addWindowMethods(["innerSize", "outerSize"], (label, type) => manage(label, type).then(physicalSize));
addWindowMethods([
  "setResizable", "setTitle", "setDecorations", "setAlwaysOnTop", "setContentProtected", "setFullscreen",
  "setSkipTaskbar", "setCursorGrab", "setCursorVisible", "setCursorIcon", "setIgnoreCursorEvents",
], (label, type, value) => manage(label, type, value));

function getCurrent() {
  return new WebviewWindow(window.__HOST_METADATA__.__currentWindow.label, { skip: true });
}

function getAll() {
  return windowLabels().map((label) => new WebviewWindow(label, { skip: true }));
}

function currentAppWindow() {
  if (window.__HOST_METADATA__) return getCurrent();
  console.warn("window.__HOST_METADATA__ is missing, so `appWindow` refers to the window labelled \"main\".");
  return new WebviewWindow("main", { skip: true });
}

const windowApi = namespaceOf({
  WebviewWindow,
  getCurrent,
  getAll,
  appWindow: currentAppWindow(),
  currentMonitor: () => manage(undefined, "currentMonitor").then(monitorFrom),
  primaryMonitor: () => manage(undefined, "primaryMonitor").then(monitorFrom),
  availableMonitors: () => manage(undefined, "availableMonitors").then((monitors) => monitors.map(monitorFrom)),
  LogicalSize,
  PhysicalSize,
  LogicalPosition,
  PhysicalPosition,
  CloseRequestedEvent,
  UserAttentionType,
});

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
