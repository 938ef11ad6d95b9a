#pragma once
// The fatal path: one line on standard error naming the thread and the source
// position, then exit code 101. No dialog: the product is a GUI program.

#include <source_location>
#include <string_view>

namespace kestav::app {

inline constexpr int kFatalExitCode = 101;

[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace kestav::app
