// The last hop of the page's messages on WebKitGTK: a DOM event that the forwarder
// (forwarder.js, in an isolated world that page code cannot see or reach) hands to
// the shell together with the document's URL; the shell's replies come back from it
// the same way. Frames of other origins cannot dispatch events on this document.
// Evaluates to a function of the receiver of replies that returns the sending function.
(function () {
  'use strict';
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  const CustomEventType = CustomEvent;
  const target = document;
  const MESSAGE = '__TRANSPORT_MESSAGE__';
  const READY = '__TRANSPORT_READY__';
  const PROBE = '__TRANSPORT_PROBE__';
  const REPLY = '__TRANSPORT_REPLY__';

  // Messages posted before the forwarding world is ready wait here.
  let ready = false;
  const pending = [];
  const send = (text) => {
    if (!ready) {
      pending.push(text);
      return;
    }
    apply(dispatch, target, [new CustomEventType(MESSAGE, { detail: text })]);
  };
  apply(listen, target, [READY, () => {
    if (ready) return;
    ready = true;
    for (const text of pending.splice(0)) send(text);
  }, true]);
  apply(dispatch, target, [new CustomEventType(PROBE)]);
  return (receive) => {
    apply(listen, target, [REPLY, (event) => {
      const text = apply(detailOf, event, []);
      if (typeof text === 'string') receive(text);
    }, true]);
    return send;
  };
})()
