// Process entry: build the product settings, bring the shell up and run it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/fatal.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "support/sanitizers.hpp"
#include "support/thread_name.hpp"

namespace {
constexpr std::string_view kRunFailed = "error while running the shell application: ";
// Never destroyed: when the last window closes, workers may still be inside a network
// call or waiting on a dialog, so the process ends without tearing down. Kept here, where
// a leak check at the end still finds it.
kestav::app::Application* application = nullptr;
}

int main(int argc, char** argv) {
  using namespace kestav;
  nameCurrentThread("main");
  auto settings = makeSettings();
  if (!settings) app::fatal(std::string(kRunFailed) + settings.error().text);
  // Creates the event loop; refuses to run anywhere but on the main thread.
  auto platform = platform::makePlatform();
  if (!platform) app::fatal(std::string(kRunFailed) + platform.error().text);

  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  application = new app::Application(std::move(*settings), std::move(*platform), std::move(arguments));
  if (auto built = application->build(); !built) app::fatal(std::string(kRunFailed) + built.error().text);
  const int code = application->run();
  sanitizers::checkLeaks();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
