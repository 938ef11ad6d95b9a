// Process entry: build the product settings, bring the shell up and run it.
#include "main.hpp"

#include "app/application.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "support/process_exit.hpp"
#include "support/sanitizers.hpp"
#include "support/thread_name.hpp"

namespace kestav {
namespace {
// Never destroyed: when the last window closes, workers may still be inside a network
// call or waiting on a dialog, so the process ends without tearing down. Kept here, where
// a leak check at the end still finds it.
app::Application* application = nullptr;
}  // namespace

void runShell(std::vector<std::string> arguments) {
  nameCurrentThread("main");
  auto settings = makeSettings();
  if (!settings) app::runFailed(settings.error().text);
  // Creates the event loop; refuses to run anywhere but on the main thread.
  auto platform = platform::makePlatform();
  if (!platform) app::runFailed(platform.error().text);

  application = new app::Application(std::move(*settings), std::move(*platform), std::move(arguments));
  if (auto built = application->build(); !built) app::runFailed(built.error().text);
  const int code = application->run();
  sanitizers::checkLeaks();
  exitProcess(code);
}

}  // namespace kestav

#ifndef _WIN32
// Windows enters through the backend's own entry point (platform/win32/entry.cpp).
int main(int argc, char** argv) {
  kestav::runShell(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
