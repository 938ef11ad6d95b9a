/*
 * Work runs in place when the caller is already on the UI thread, ahead of tasks still queued
 * there; from other threads it is queued.
 */
#include "bridge/app_services.hpp"

namespace kestav::bridge {

void AppServices::runOnUiNowOrLater(std::function<void()> task) {
  if (platform().isUiThread()) return task();
  runOnUi(std::move(task));
}

void AppServices::evaluateOnUiNowOrLater(std::string windowLabel, std::string script) {
  if (platform().isUiThread()) return evaluateIn(windowLabel, script);
  evaluateOnUi(std::move(windowLabel), std::move(script));
}

}  // namespace kestav::bridge
