// The page API as the initialization scope runs it: the shared answer functions, then
// the page API script (joined by the build; KESTAV_PAGE_API_SCRIPT names it) in a
// function scope of its own.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const built = process.env.KESTAV_PAGE_API_SCRIPT;
if (!built) throw new Error("KESTAV_PAGE_API_SCRIPT names no script: run this test through ctest");

const answerFunctions = fs.readFileSync(path.join(__dirname, "../../src/bridge/scripts/answer-functions.js"), "utf8");

module.exports = `${answerFunctions}\n(function () {\n${fs.readFileSync(built, "utf8")}\n})();\n`;
