// Evaluates the scripts that fuzz_scripts_in_node builds, in a fresh Node.js context
// per script, and says whether they did exactly what they were built to do.
//
// Frames both ways: a 4-byte little-endian length, then UTF-8 text. In: one JSON
// object {kind, ...}. Out: "" when the script behaved, else what went wrong.
'use strict';
const vm = require('vm');

function context(origin) {
  const sandbox = vm.createContext({});
  vm.runInContext('var window = globalThis;', sandbox);
  sandbox.location = { origin };
  return sandbox;
}

function run(script, sandbox) {
  vm.runInContext(script, sandbox, { timeout: 5000 });
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function checkAnswer(job) {
  const expected = JSON.parse(job.value);
  const withFunction = context('');
  const calls = [];
  withFunction['_' + job.id] = (...args) => calls.push(args);
  run(job.script, withFunction);
  if (calls.length !== 1 || calls[0].length !== 1) return `answer function called ${calls.length} times`;
  if (!same(calls[0][0], expected)) return `answer value ${JSON.stringify(calls[0][0])}, expected ${job.value}`;

  const withoutFunction = context('');
  const warnings = [];
  withoutFunction.console = { warn: (...args) => warnings.push(args) };
  run(job.script, withoutFunction);
  if (warnings.length !== 1 || warnings[0][0] !== job.warning) return `warning ${JSON.stringify(warnings)}`;
  return '';
}

function checkDelivery(job) {
  const expected = { event: job.event, windowLabel: job.label, payload: JSON.parse(job.payload) };
  const seen = [];
  const page = context(job.origin);
  page[job.fn] = (event) => seen.push(event);
  run(job.script, page);
  if (seen.length !== 1 || !same(seen[0], expected)) return `delivered ${JSON.stringify(seen)}`;

  const otherOrigin = context(job.origin + '.other');
  const leaked = [];
  otherOrigin[job.fn] = (event) => leaked.push(event);
  run(job.script, otherOrigin);
  if (leaked.length !== 0) return 'delivered to a document of another origin';
  return '';
}

function checkListen(job) {
  const page = context('');
  const handler = () => {};
  page['_' + job.handler] = handler;
  run(job.listen, page);
  run(job.listen, page);
  const records = page[job.table] && page[job.table][job.event];
  if (!Array.isArray(records) || records.length !== 2) return `listener table ${JSON.stringify(records)}`;
  const record = records[1];
  if (record.id !== JSON.parse(job.id) || record.windowLabel !== job.label || record.handler !== handler) {
    return `listener record ${JSON.stringify(record)}`;
  }
  run(job.unlisten, page);
  if (records.length !== 1) return `unlisten left ${records.length} records`;
  return '';
}

const checks = { answer: checkAnswer, deliver: checkDelivery, listen: checkListen };

function handle(text) {
  try {
    const job = JSON.parse(text);
    return checks[job.kind](job);
  } catch (error) {
    return 'threw ' + String(error && error.stack || error);
  }
}

let pending = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
  while (pending.length >= 4) {
    const length = pending.readUInt32LE(0);
    if (pending.length < 4 + length) break;
    const text = pending.toString('utf8', 4, 4 + length);
    pending = pending.subarray(4 + length);
    const answer = Buffer.from(handle(text), 'utf8');
    const header = Buffer.alloc(4);
    header.writeUInt32LE(answer.length, 0);
    process.stdout.write(Buffer.concat([header, answer]));
  }
});
