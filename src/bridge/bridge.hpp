#pragma once
// The page bridge as the application sees it: the scripts injected into every
// document, the receiving side of bridge messages, and page events.

#include <memory>
#include <string>
#include <vector>

#include "bridge/events.hpp"
#include "bridge/host.hpp"
#include "platform/platform.hpp"
#include "window/live_window.hpp"

namespace kestav::bridge {

class Bridge {
 public:
  explicit Bridge(Host& host);
  ~Bridge();

  // Main-world scripts for every document of the window `ownLabel`, in injection
  // order (after the backend's transport script). `labels`: the windows that exist.
  std::vector<std::string> documentStartScripts(const std::vector<std::string>& labels,
                                                const std::string& ownLabel) const;

  // One message from `window`'s top-level document. UI thread.
  void receive(window::LiveWindow& window, const platform::PageMessage& message);

  Events& events() { return events_; }

 private:
  Host& host_;
  Events events_;
};

}  // namespace kestav::bridge
