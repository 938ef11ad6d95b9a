#pragma once
// The ways the process speaks when nobody is looking and the ways it ends. The
// shell is a GUI program that writes no log: a diagnostic is one line on standard
// error, and ending the process never closes windows or waits for pending work.

#include <string_view>

namespace kestav {

inline constexpr int kFatalExitCode = 101;

// Writes `line` and a line break to standard error as one piece. Any thread.
void diagnostic(std::string_view line);

// Flushes standard output and error, then ends the process at once with `code`. Any thread.
[[noreturn]] void exitProcess(int code);

// One line naming the thread and the source position, then exit code 101. No
// dialog: the product is a GUI program. Any thread.
// The defaults name the caller's file and line (std::source_location is missing from
// some of the project's compilers: the fuzz build's clang).
[[noreturn]] void fatal(std::string_view message, const char* file = __builtin_FILE(),
                        unsigned line = __builtin_LINE());

}  // namespace kestav
