#pragma once
// The calling thread's name, for diagnostics such as the fatal-error line.

#include <string>

namespace kestav {

void nameCurrentThread(std::string name);
const std::string& currentThreadName();

}  // namespace kestav
