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
