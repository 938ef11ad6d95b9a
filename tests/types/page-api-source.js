// The page API as the initialization scope runs it: the shell's own text of that part
// of the scope, which the program KESTAV_PAGE_API_SCOPE prints.
"use strict";
const { execFileSync } = require("node:child_process");

const program = process.env.KESTAV_PAGE_API_SCOPE;
if (!program) throw new Error("KESTAV_PAGE_API_SCOPE names no program: run this test through ctest");

module.exports = execFileSync(program, { encoding: "utf8", maxBuffer: 16 << 20 });
