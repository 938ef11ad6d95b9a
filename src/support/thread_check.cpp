#include "support/thread_check.hpp"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/process_exit.hpp"
#include "support/thread_name.hpp"

namespace kestav {
namespace {
std::atomic<std::thread::id> uiThread{};
}  // namespace

void recordUiThread() { uiThread.store(std::this_thread::get_id()); }

bool onUiThread() {
  const std::thread::id recorded = uiThread.load();
  return recorded == std::thread::id{} || recorded == std::this_thread::get_id();
}

#ifdef KESTAV_THREAD_CHECKS
void requireUiThread(const char* function, const char* file, unsigned line) {
  if (onUiThread()) return;
  diagnostic(std::string("UI thread only: ") + function + " (" + file + ":" + std::to_string(line) +
             ") ran on thread '" + currentThreadName() + "'");
#ifdef _WIN32
  // abort() in a GUI program shows a message box and waits for someone to close it.
  exitProcess(3);
#else
  std::abort();
#endif
}
#endif

}  // namespace kestav
