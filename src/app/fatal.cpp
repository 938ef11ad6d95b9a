#include "app/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/thread_name.hpp"

namespace kestav::app {

void fatal(std::string_view message, std::source_location where) {
  std::string file = where.file_name();
  // Report the position relative to the source tree, not the build machine's path.
  if (auto src = file.rfind("/src/"); src != std::string::npos) file.erase(0, src + 1);
  std::fflush(stdout);
  std::fprintf(stderr, "thread '%s' failed at %s:%u: %.*s\n", currentThreadName().c_str(), file.c_str(),
               static_cast<unsigned>(where.line()), static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(kFatalExitCode);
}

}  // namespace kestav::app
