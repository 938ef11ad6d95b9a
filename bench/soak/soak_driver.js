// Page side of the soak run. Every document the shell shows loads this script again, so
// the driver re-arms itself after each navigation: it reads its round and settings from
// the script element's data attributes (written by the server), does one round of
// traffic, posts the round's counts to /round and follows the `next` URL the server
// answers (another app-origin page), or keeps going in the same document when the server
// says so (a run without navigations). A failure is posted to /failed.
//
// One round, each part switched on by the server:
//   question  window.__HOST__.dialog.ask(...) is asked first and answered from outside
//             (the run's driver presses Return in the dialog) while the traffic goes on;
//   requests  data-requests bridge requests of mixed kinds, data-in-flight at a time, each
//             answer checked (module commands answered by workers, greet on the UI thread,
//             refusals answered at once, listen/unlisten pairs, shell.open to the
//             recording handler at most data-opens times a round);
//   events    data-events emits of a small payload to a listener of this page: each is
//             one request page -> shell and one delivery shell -> page, all awaited;
//   dwell     data-dwell milliseconds of waiting at the end of the round.
// data-bare: the bare web view, which has no page API, runs the navigations alone;
// "echo": the bare echo program, whose requests are texts posted to its message handler
// and answered by the script it evaluates, window.__bareAnswer(<the text>); "echo-reply":
// posted to its handler with replies and answered through the message's own reply.
(function () {
  "use strict";

  const data = document.currentScript.dataset;
  const number = (name) => Number(data[name] || 0);
  let roundNumber = number("round");
  const REQUESTS = number("requests");
  const EVENTS = number("events");
  const IN_FLIGHT = number("inFlight") || 50;
  const OPENS = number("opens");
  const QUESTION = data.question === "1";
  const DONE = data.done === "1";
  const DWELL = number("dwell");
  // The bare web view runs the same navigations without a page API.
  const ECHO_REPLY = data.bare === "echo-reply";
  const ECHO = data.bare === "echo" || ECHO_REPLY;
  const BARE = data.bare === "1" || ECHO;
  const EVENT = "soak://ping";
  const QUESTION_TITLE = "soak question";

  const post = (path, body) =>
    fetch(path, { method: "POST", body: JSON.stringify(body), headers: { "Content-Type": "application/json" } });
  const fail = (error) =>
    post("/failed", { round: roundNumber, error: String(error) + (error && error.stack ? "\n" + error.stack : "") });

  const host = () => window.__HOST__;
  const startsWith = (start) => (answer) => typeof answer === "string" && answer.startsWith(start);
  const is = (value) => (answer) => answer === value;

  // [name, call, check of the answer (resolved or rejected), counted requests]
  function mixedKinds(counts) {
    const h = host();
    const current = h.window.getCurrent();
    let sequence = 0;
    return [
      ["getVersion", () => h.app.getVersion(), is("0.0.1"), 1],
      ["getName", () => h.app.getName(), is("KESTAV管理端"), 1],
      ["getHostVersion", () => h.app.getHostVersion(), is("1.3.0"), 1],
      ["innerSize", () => current.innerSize(), (size) => size && size.width > 0, 1],
      ["title", () => current.title(), is("KESTAV管理端"), 1],
      ["isVisible", () => current.isVisible(), is(true), 1],
      ["scaleFactor", () => current.scaleFactor(), (scale) => scale > 0, 1],
      ["currentMonitor", () => h.window.currentMonitor(), (monitor) => monitor === null || monitor.size.width > 0, 1],
      ["greet", () => h.invoke("greet", { name: "soak " + sequence++ }), startsWith("Hello, soak "), 1],
      ["unknown command", () => h.invoke("soak-missing"), is("command soak-missing not found"), 1],
      ["setTitle refused", () => current.setTitle("soak"), startsWith("'window > setTitle' not in the allowlist"), 1],
      ["clipboard refused", () => h.clipboard.readText(), startsWith("The `Clipboard` module is not enabled"), 1],
      ["open refused", () => h.shell.open("file:///soak/refused"), startsWith("shell error: failed to open"), 1],
      ["open program refused", () => h.shell.open("https://soak.invalid/", "soak-program"),
        is("unknown program name: soak-program"), 1],
      // listen, then unlisten: two requests, and a listener that comes and goes.
      ["listen/unlisten", () => h.event.listen("soak://transient", () => {}).then((stop) => stop()), is(null), 2],
    ].map(([name, call, check, requests]) => ({ name, call, check, requests, counts }));
  }

  async function settle(kind) {
    let answer;
    try {
      answer = await kind.call();
    } catch (refusal) {
      answer = refusal;
    }
    if (!kind.check(answer)) throw new Error(`${kind.name}: unexpected answer ${JSON.stringify(answer)}`);
    kind.counts.requests += kind.requests;
  }

  async function mixedRequests(counts) {
    const kinds = mixedKinds(counts);
    const open = {
      name: "open", counts, requests: 1, call: () => host().shell.open(`https://soak.invalid/${roundNumber}`),
      check: (answer) => answer === null,
    };
    let opens = 0;
    let index = 0;
    while (counts.requests < REQUESTS) {
      const batch = [];
      while (batch.length < IN_FLIGHT && counts.requests + batch.length < REQUESTS) {
        if (opens < OPENS) {
          opens++;
          counts.opens++;
          batch.push(settle(open));
        } else {
          batch.push(settle(kinds[index++ % kinds.length]));
        }
      }
      await Promise.all(batch);
    }
  }

  // One listener per document, registered on its first round. It stays registered when
  // the page moves on: a new document must start without the old one's listeners.
  let listening = null;
  let onDelivery = () => {};
  function listenOnce(counts) {
    if (!listening) {
      counts.requests++;
      listening = host().event.listen(EVENT, (event) => onDelivery(event));
    }
    return listening;
  }

  async function events(counts) {
    let delivered = 0;
    let allDelivered;
    const done = new Promise((resolve) => { allDelivered = resolve; });
    onDelivery = (event) => {
      if (event.payload.round !== roundNumber) return;
      delivered++;
      if (delivered === EVENTS) allDelivered();
    };
    await listenOnce(counts);
    for (let sent = 0; sent < EVENTS;) {
      const batch = [];
      for (; batch.length < IN_FLIGHT && sent < EVENTS; sent++) {
        const payload = { round: roundNumber, n: sent, note: "soak \"event\" \\ " + "x".repeat(sent % 64) };
        batch.push(host().event.emit(EVENT, payload).then((answer) => {
          if (answer !== null) throw new Error("emit answered " + JSON.stringify(answer));
        }));
      }
      await Promise.all(batch);
      counts.requests += batch.length;
      counts.emitted += batch.length;
    }
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`only ${delivered} of ${EVENTS} events delivered`)), 30000);
    });
    await Promise.race([done, late]);
    clearTimeout(timer);
    counts.delivered += delivered;
  }

  // The bare echo's round trips, data-in-flight at a time, each answer checked.
  const echoes = new Map();
  let echoId = 0;
  window.__bareAnswer = (answer) => {
    const settle = echoes.get(answer.id);
    echoes.delete(answer.id);
    if (settle) settle(answer);
  };
  function echo(prefix = "") {
    const id = echoId++;
    const text = JSON.stringify({ id, cmd: "soak", name: "soak " + id });
    const reply = ECHO_REPLY && prefix === "" ?
      window.webkit.messageHandlers.echoReply.postMessage(text).then((answer) => JSON.parse(answer)) : null;
    return (reply || new Promise((resolve) => {
      echoes.set(id, resolve);
      window.webkit.messageHandlers.echo.postMessage(prefix + text);
    })).then((answer) => {
      if (answer.name !== "soak " + id) throw new Error("echo answered " + JSON.stringify(answer));
    });
  }

  async function echoRequests(counts) {
    while (counts.requests < REQUESTS) {
      const batch = [];
      while (batch.length < IN_FLIGHT && counts.requests + batch.length < REQUESTS) batch.push(echo());
      await Promise.all(batch);
      counts.requests += batch.length;
    }
  }

  async function round() {
    const counts = { requests: 0, emitted: 0, delivered: 0, opens: 0, questions: 0, yes: 0 };
    const started = performance.now();
    let question = null;
    if (QUESTION && ECHO) {
      question = echo("Q").then(() => true);
    } else if (QUESTION) {
      question = host().dialog.ask(`Soak question of round ${roundNumber}?`, { title: QUESTION_TITLE });
    }
    if (REQUESTS > 0) await (ECHO ? echoRequests(counts) : mixedRequests(counts));
    if (EVENTS > 0) await events(counts);
    if (question) {
      const answer = await question;
      counts.questions++;
      if (answer === true) counts.yes++;
    }
    if (DWELL > 0) await new Promise((resolve) => setTimeout(resolve, DWELL));
    counts.milliseconds = performance.now() - started;
    // What the page keeps between rounds: its own properties (answer functions that were
    // never deleted show up here).
    counts.globals = Object.getOwnPropertyNames(window).length;
    return counts;
  }

  async function run() {
    if (!BARE && (!host() || !host().app)) throw new Error("no page API in this document");
    if (DONE) {
      await post("/round", { round: roundNumber, done: true });
      return;
    }
    for (;;) {
      const counts = await round();
      const reply = await (await post("/round", { round: roundNumber, counts })).json();
      if (!reply.next) return;
      if (reply.navigate) {
        location.assign(reply.next);
        return;
      }
      roundNumber++;  // the same document goes on (a run without navigations)
    }
  }

  window.addEventListener("error", (event) => fail(event.error || event.message));
  window.addEventListener("load", () => run().catch(fail));
})();
