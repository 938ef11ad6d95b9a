#include "bridge/app_services.hpp"

#include "support/thread_check.hpp"

namespace kestav::bridge {

void AppServices::runOnUiNowOrLater(std::function<void()> task) {
  if (onUiThread()) return task();
  runOnUi(std::move(task));
}

void AppServices::evaluateOnUiNowOrLater(std::string windowLabel, std::string script) {
  if (onUiThread()) return evaluateIn(windowLabel, script);
  evaluateOnUi(std::move(windowLabel), std::move(script));
}

}  // namespace kestav::bridge
