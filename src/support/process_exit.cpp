/*
 * Writes diagnostics to standard error and ends the process; fatal() does both in turn. One mutex
 * keeps lines from different threads apart. _Exit runs no atexit handlers or static destructors,
 * so exitProcess() flushes the streams itself first.
 */
#include "support/process_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "support/thread_name.hpp"

namespace kestav {
namespace {
std::mutex& streamMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

void diagnostic(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::lock_guard lock(streamMutex());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void exitProcess(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

void fatal(std::string_view message, const char* sourceFile, unsigned line) {
  std::string file = sourceFile ? sourceFile : "";
  // Report the position relative to the source tree, not the build machine's path.
  for (char& c : file) {
    if (c == '\\') c = '/';
  }
  // The last "/src/" counts: /home/src/app/src/support/a.cpp becomes src/support/a.cpp, while a
  // path without one stays whole.
  if (auto src = file.rfind("/src/"); src != std::string::npos) file.erase(0, src + 1);
  diagnostic("thread '" + currentThreadName() + "' failed at " + file + ":" + std::to_string(line) + ": " +
             std::string(message));
  exitProcess(kFatalExitCode);
}

}  // namespace kestav
