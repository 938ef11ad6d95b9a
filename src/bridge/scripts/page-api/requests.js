// The page API object `window.__HOST__`: a ready-made bridge client, so the console page
// needs no library of its own. Every function either works purely in the page or sends
// one bridge request; whether the shell carries a request out is decided on the native
// side. Runs inside its own function scope, after `__HOST_IPC__` exists; the core script
// that runs next adds `transformCallback` to the object.
//
// The files of page-api/ are joined at build time, in the order src/CMakeLists.txt lists
// them, into this one scope: a part may use what the parts before it define.
"use strict";

// ---- Bridge requests ----------------------------------------------------------------

// From the initialization scope (answer-functions.js): the same functions the core
// script uses, out of the page's reach.
const { transformCallback, answeredRequest } = answerFunctions;

// Sends at once. The generated fields come first; an argument with the same name
// replaces the value but keeps the place.
function invoke(cmd, args = {}) {
  return answeredRequest((callback, error) => window.__HOST_IPC__({ cmd, callback, error, ...args }));
}

// The same request as invoke("host", { __hostModule, message }) makes, built at once.
function invokeModule(module, cmd, fields) {
  const message = { cmd, ...fields };
  return answeredRequest((callback, error) =>
    window.__HOST_IPC__({ cmd: "host", callback, error, __hostModule: module, message }),
  );
}
