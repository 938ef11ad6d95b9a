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

void AppServices::replyOnUiNowOrLater(std::shared_ptr<platform::MessageReply> reply, std::string text) {
  if (onUiThread()) return reply->send(std::move(text));
  replyOnUi(std::move(reply), std::move(text));
}

}  // namespace kestav::bridge
