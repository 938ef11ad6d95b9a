#pragma once
// The shell's main routine, called by the process entry of the system.

#include <string>
#include <vector>

namespace kestav {

// `arguments`: the command line without the program name, as UTF-8. Does not return.
[[noreturn]] void runShell(std::vector<std::string> arguments);

}  // namespace kestav
