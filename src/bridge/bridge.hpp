#pragma once
// The page bridge as the application sees it: the scripts injected into every
// document, the receiving side of bridge messages, and page events.

#include <memory>
#include <string>
#include <vector>

#include "bridge/app_services.hpp"
#include "bridge/events.hpp"
#include "platform/platform.hpp"
#include "window/live_window.hpp"
#include "window/page_message.hpp"

namespace kestav::bridge {

class Bridge {
 public:
  explicit Bridge(AppServices& host);
  ~Bridge();

  // The one script injected into every document of the window `ownLabel`
  // (`labels`: the windows that exist; `ownLabel` is added when missing), posting
  // through `messageChannel`, the backend's last hop
  // (platform::Desktop::messageChannelScript).
  std::string documentScript(const std::vector<std::string>& labels, const std::string& ownLabel,
                             std::string_view messageChannel) const;

  // One message from `window`'s top-level document. UI thread.
  void receive(window::LiveWindow& window, const window::PageMessage& message);

  Events& events() { return events_; }

 private:
  AppServices& host_;
  Events events_;
};

}  // namespace kestav::bridge
