#include "app/page_recovery.hpp"

#include <algorithm>

#include "support/thread_check.hpp"

namespace kestav::app {

std::optional<std::chrono::milliseconds> PageRecovery::loadFailed(std::string_view url, platform::LoadFailure failure) {
  requireUiThread();
  if (failure != platform::LoadFailure::NoConnection) return std::nullopt;
  const auto parsed = Url::parse(url);
  if (!parsed || parsed->origin() != appOrigin_.origin()) return std::nullopt;
  const auto wait = nextRetry_;
  nextRetry_ = std::min(nextRetry_ * 2, kLongestRetry);
  return wait;
}

void PageRecovery::documentLoaded() {
  requireUiThread();
  nextRetry_ = kFirstRetry;
  awaitingLoad_ = false;
}

PageRecovery::AfterProcessEnded PageRecovery::pageProcessEnded() {
  requireUiThread();
  if (awaitingLoad_) return AfterProcessEnded::GiveUp;
  awaitingLoad_ = true;
  return AfterProcessEnded::Reload;
}

}  // namespace kestav::app
