// Page-side test runner for end-to-end tests in the real shell.
//
// Case files call registerCases(group, [{ name, run: async (t) => ..., timeout? }]).
// The harness serves a page that loads this file and the case files, then calls
// runCases(); results go back to the harness with POST /results.
(() => {
  "use strict";
  const groups = [];
  window.registerCases = (group, cases) => groups.push({ group, cases });

  const format = (value) => {
    try {
      const text = JSON.stringify(value);
      return text === undefined ? String(value) : text.length > 300 ? text.slice(0, 300) + "…" : text;
    } catch (e) {
      return String(value);
    }
  };
  class Failure extends Error {}
  const check = (condition, message) => {
    if (!condition) throw new Failure(message);
  };
  // Backend detail: the transport dispatches each posted message as this DOM event,
  // its detail being a 32-character document token followed by the message text.
  const TRANSPORT_EVENT = "__TRANSPORT_MESSAGE__";
  const RESERVED = new Set(["__WEBVIEW_LEFT_MOUSE_DOWN__", "__WEBVIEW_MOUSE_MOVE__"]);

  const tools = {
    eq: (actual, expected, message = "eq") =>
      check(Object.is(actual, expected), `${message}: got ${format(actual)}, expected ${format(expected)}`),
    deepEq: (actual, expected, message = "deepEq") =>
      check(JSON.stringify(actual) === JSON.stringify(expected),
        `${message}: got ${format(actual)}, expected ${format(expected)}`),
    ok: (value, message = "ok") => check(value, `${message}: got ${format(value)}`),
    fail: (message) => check(false, message),
    async rejects(promise) {
      let value;
      try {
        value = await promise;
      } catch (error) {
        return error;
      }
      throw new Failure(`expected a rejection, got ${format(value)}`);
    },
    // The bridge requests that `fn` posts synchronously, as [{text, json}].
    captureRequests(fn) {
      const requests = [];
      const record = (event) => {
        if (typeof event.detail !== "string") return;
        const text = event.detail.slice(32);
        if (RESERVED.has(text)) return;
        let json;
        try {
          json = JSON.parse(text);
        } catch (e) {
          json = undefined;
        }
        requests.push({ text, json });
      };
      document.addEventListener(TRANSPORT_EVENT, record, true);
      try {
        fn();
      } finally {
        document.removeEventListener(TRANSPORT_EVENT, record, true);
      }
      return requests;
    },
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    // Asks the harness to act outside the page (press a key, click, read the window).
    async harness(action, args = {}) {
      const response = await fetch("/harness", { method: "POST", body: JSON.stringify({ action, args }) });
      const answer = await response.json();
      if (answer && answer.error) throw new Failure(`harness ${action}: ${answer.error}`);
      return answer;
    },
  };

  const withTimeout = (promise, ms, name) => Promise.race([
    promise,
    new Promise((_, reject) => setTimeout(() => reject(new Failure(`${name}: timed out after ${ms} ms`)), ms)),
  ]);

  window.runCases = async () => {
    const results = [];
    for (const { group, cases } of groups) {
      for (const testCase of cases) {
        const name = `${group}: ${testCase.name}`;
        try {
          await withTimeout(Promise.resolve().then(() => testCase.run(tools)), testCase.timeout || 15000, name);
          results.push({ name, ok: true });
        } catch (error) {
          results.push({ name, ok: false, error: error instanceof Error ? error.message : format(error) });
        }
      }
    }
    await fetch("/results", { method: "POST", body: JSON.stringify(results) });
    return results;
  };
})();
