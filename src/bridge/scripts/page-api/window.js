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
