#pragma once
// Runs another program of the build machine (osslsigncode, openssl) and waits for it:
// what it is told on standard input never appears on a command line, which other
// users of the machine can read.

#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kestav::release {

struct ChildResult {
  int exitCode = -1;  // -1: ended by a signal
  std::string output;
  std::string errors;
};

// `program` is searched on PATH; `input` is written to its standard input, which is
// then closed. Fails only when the program cannot be started.
Result<ChildResult> runChild(const std::vector<std::string>& program, const std::string& input);

// Runs a tool of the build machine that must end with 0; its output, or why not on one
// line. `package` names the Debian package that brings the tool, for the error.
Result<std::string> runTool(const std::vector<std::string>& command, std::string_view package);

}  // namespace kestav::release
