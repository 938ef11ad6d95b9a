// Process entry: build the product settings, bring the shell up and run it.
// (Windows enters through backends/win32/utf8_main.c, which hands UTF-8 arguments here, WTF-8 where
// an argument holds a lone surrogate.)
#include <string>
#include <vector>

#include "app/application.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "support/free_memory.hpp"
#include "support/process_exit.hpp"
#include "support/sanitizers.hpp"
#include "support/thread_name.hpp"

namespace {
// Never destroyed: when the last window closes, workers may still be inside a network
// call or waiting on a dialog, so the process ends without tearing down. Kept here, where
// a leak check at the end still finds it.
kestav::app::Application* application = nullptr;
// Shared by every thread: the workers' allocations are small and short-lived, and a heap per
// thread kept the gaps they left for good.
constexpr int kAllocatorArenas = 2;
}  // namespace

int main(int argc, char** argv) {
  using namespace kestav;
  limitArenas(kAllocatorArenas);
  nameCurrentThread("main");
  auto settings = makeSettings();
  if (!settings) app::runFailed(settings.error().text);
  // Creates the event loop; refuses to run anywhere but on the main thread.
  auto platform = platform::makePlatform();
  if (!platform) app::runFailed(platform.error().text);

  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  application = new app::Application(std::move(*settings), std::move(*platform), std::move(arguments));
  if (auto built = application->build(); !built) app::runFailed(built.error().text);
  const int code = application->run();
  sanitizers::checkLeaks();
  exitProcess(code);
}
