#pragma once
// What a window does when its console does not come up by itself: a top-level load
// that failed for want of a network is tried again with back-off while the window
// shows that failure, and a page process that ended is replaced by a reload, once per
// document that loaded. UI thread only.

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/platform.hpp"
#include "support/url.hpp"

namespace kestav::app {

class PageRecovery {
 public:
  static constexpr std::chrono::milliseconds kFirstRetry{1000};
  static constexpr std::chrono::milliseconds kLongestRetry{30000};

  explicit PageRecovery(const Url& appOrigin) : appOrigin_(appOrigin) {}

  // A top-level load of `url` failed before its document appeared. Returns how long to
  // wait before loading it again: only for the app origin's own pages and only when no
  // connection could be had (a server that answers, or a certificate refused, is final).
  std::optional<std::chrono::milliseconds> loadFailed(std::string_view url, platform::LoadFailure failure);
  // A top-level document loaded completely (not an engine error page).
  void documentLoaded();

  enum class AfterProcessEnded { Reload, GiveUp };
  // The top-level document's page process ended. A reload brings the console back,
  // unless no document has loaded since the last reload (or since start): the engine
  // cannot keep one running here.
  AfterProcessEnded pageProcessEnded();

 private:
  const Url& appOrigin_;
  std::chrono::milliseconds nextRetry_ = kFirstRetry;
  bool awaitingLoad_ = true;  // nothing has loaded since start or since the last reload
};

}  // namespace kestav::app
