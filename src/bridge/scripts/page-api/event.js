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
