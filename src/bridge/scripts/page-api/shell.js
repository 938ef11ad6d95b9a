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
