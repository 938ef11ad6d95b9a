// Page side of the bridge benchmarks; the same script runs in the shell and in the
// bare echo program and picks its transport by what it finds:
//   shell: window.__HOST__ (the page API) - app.getVersion(), and event emit to a
//          listener of the page itself for the large payload;
//   bare:  the main-world message handler "echo", answered through window.__bareAnswer
//          (and, for information, "echoReply", answered through the message's reply).
// Results (milliseconds) are posted as JSON to /result; a failure is posted as {error}.
// Settings come from data attributes of the script element (data-blocks="10", ...).
(function () {
  "use strict";

  const data = document.currentScript.dataset;
  const setting = (name, fallback) => Number(data[name] || fallback);
  const BLOCKS = setting("blocks", 10); // sequential: blocks of BLOCK calls each
  const BLOCK = setting("block", 100);
  // In flight: BATCHES samples, each the mean of GROUP batches of IN_FLIGHT calls timed
  // together (one batch takes a few clock ticks: timed alone, the clock would decide).
  const BATCHES = setting("batches", 4);
  const GROUP = setting("batchGroup", 10);
  const IN_FLIGHT = setting("inFlight", 100);
  const BIG_RUNS = setting("bigRuns", 15);
  const BIG_BYTES = setting("bigBytes", 1024 * 1024);
  const EVENT = "bench-echo";
  const VERSION = "0.0.1";
  const isVersion = (answer) => answer === VERSION;

  const report = (result) =>
    fetch("/result", { method: "POST", body: JSON.stringify(result), headers: { "Content-Type": "application/json" } });
  const fail = (error) => report({ error: String(error && error.stack ? error.stack : error) });

  // An object of small records, with quotes and backslashes in it, whose JSON text is
  // at least BIG_BYTES long.
  function bigPayload() {
    const items = [];
    let length = 12;
    for (let i = 0; length < BIG_BYTES; i++) {
      const item = { id: i, name: "item " + i, note: "it's a \"quoted\" \\ path", tags: ["a", "b"], price: i * 1.5, on: i % 2 === 0 };
      items.push(item);
      length += JSON.stringify(item).length + 1;
    }
    return { items };
  }

  function bareTransport() {
    const handler = window.webkit.messageHandlers.echo;
    const pending = new Map();
    let nextId = 1;
    window.__bareAnswer = (message) => {
      const resolve = pending.get(message.id);
      pending.delete(message.id);
      resolve(message.payload);
    };
    const echo = (payload, prefix) =>
      new Promise((resolve) => {
        const id = nextId++;
        pending.set(id, resolve);
        handler.postMessage(prefix + JSON.stringify({ id, payload }));
      });
    return {
      kind: "bare",
      small: () => echo(VERSION, ""),
      // The same echo answered by way of a worker thread, as the shell's modules are.
      diagnostics: {
        viaWorker: { call: () => echo(VERSION, "W"), check: isVersion },
        viaReply: {
          call: () =>
            window.webkit.messageHandlers.echoReply
              .postMessage(JSON.stringify({ id: 0, payload: VERSION }))
              .then((text) => JSON.parse(text).payload),
          check: isVersion,
        },
      },
      big: { literal: (payload) => echo(payload, ""), parse: (payload) => echo(payload, "P") },
      ready: Promise.resolve(),
    };
  }

  const isGreeting = (answer) => typeof answer === "string" && answer.startsWith("Hello, x!");
  let rawId = 1;
  const rawGreet = () =>
    new Promise((resolve) => {
      const callback = rawId++;
      const error = rawId++;
      window["_" + callback] = (answer) => {
        delete window["_" + callback];
        resolve(answer);
      };
      window.ipc.postMessage(JSON.stringify({ cmd: "greet", name: "x", callback, error }));
    });

  function shellTransport() {
    const host = window.__HOST__;
    let receive = null;
    const ready = host.event.listen(EVENT, (event) => receive && receive(event.payload));
    // Resolves when the listener has the payload and the emit request has been answered.
    const roundTrip = (payload) => {
      const received = new Promise((resolve) => { receive = resolve; });
      return Promise.all([received, host.event.emit(EVENT, payload)]).then(([value]) => value);
    };
    return {
      kind: "shell",
      small: () => host.app.getVersion(),
      // The product command is answered on the UI thread: no worker in between. Sent
      // once through the page API and once as a hand-made request with a plain answer
      // function, the difference is what the page-side scripts cost.
      diagnostics: {
        greet: { call: () => window.__HOST_INVOKE__("greet", { name: "x" }), check: isGreeting },
        greetRaw: { call: rawGreet, check: isGreeting },
      },
      big: { event: roundTrip },
      ready,
    };
  }

  async function sequential(call, check = isVersion) {
    const perCall = [];
    for (let b = 0; b < BLOCKS; b++) {
      const start = performance.now();
      for (let i = 0; i < BLOCK; i++) {
        const answer = await call();
        if (!check(answer)) throw new Error("unexpected answer " + JSON.stringify(answer));
      }
      perCall.push((performance.now() - start) / BLOCK);
    }
    return perCall;
  }

  async function inFlight(call, check = isVersion) {
    const batches = [];
    for (let b = 0; b < BATCHES; b++) {
      const start = performance.now();
      let good = true;
      for (let g = 0; g < GROUP; g++) {
        const answers = await Promise.all(Array.from({ length: IN_FLIGHT }, call));
        good = good && answers.every(check);
      }
      batches.push((performance.now() - start) / GROUP);
      if (!good) throw new Error("unexpected answer");
    }
    return batches;
  }

  async function big(roundTrip, payload) {
    const times = [];
    for (let r = 0; r < BIG_RUNS; r++) {
      const start = performance.now();
      const answer = await roundTrip(payload);
      times.push(performance.now() - start);
      if (answer.items.length !== payload.items.length || answer.items[7].note !== payload.items[7].note) {
        throw new Error("payload changed on the way");
      }
    }
    return times;
  }

  // What encoding the payload costs the page: plainly, and with a function replacer
  // that turns Maps into objects (as the shell's post-message script does).
  function encodeTimes(payload) {
    const mapsAsObjects = (_key, value) => (value instanceof Map ? Object.fromEntries(value.entries()) : value);
    const times = { plain: [], replacer: [] };
    for (let r = 0; r < 5; r++) {
      for (const [name, replacer] of [["plain", undefined], ["replacer", mapsAsObjects]]) {
        const start = performance.now();
        JSON.stringify(payload, replacer);
        times[name].push(performance.now() - start);
      }
    }
    return times;
  }

  async function run() {
    const transport = window.__HOST__ && window.__HOST__.app ? shellTransport() : bareTransport();
    await transport.ready;
    // Let the page settle: the shell's own load-time requests have been answered by then.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const payload = bigPayload();
    const result = { kind: transport.kind, bigBytes: JSON.stringify(payload).length, big: {} };

    await sequential(transport.small); // warm-up
    result.sequential = await sequential(transport.small);
    await inFlight(transport.small);
    result.inFlight = await inFlight(transport.small);
    result.diagnostics = {};
    for (const [name, { call, check }] of Object.entries(transport.diagnostics)) {
      await sequential(call, check);
      result.diagnostics[name] = { sequential: await sequential(call, check), inFlight: await inFlight(call, check) };
    }
    for (const [name, roundTrip] of Object.entries(transport.big)) {
      await roundTrip(payload); // warm-up
      result.big[name] = await big(roundTrip, payload);
    }
    result.encode = encodeTimes(payload);
    await report(result);
  }

  window.addEventListener("error", (event) => fail(event.error || event.message));
  window.addEventListener("load", () => run().catch(fail));
})();
