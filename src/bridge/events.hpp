#pragma once
// Page events: listener scripts and delivery into pages, the window events the
// shell emits, and shell-side listeners.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/host.hpp"
#include "support/json.hpp"
#include "window/live_window.hpp"

namespace kestav::bridge {

class Events {
 public:
  explicit Events(Host& host);

  // Random per-run names of the page's listener table and delivery function.
  const std::string& listenerTableName() const { return listenerTable_; }
  const std::string& deliveryFunctionName() const { return deliveryFunction_; }

  // A shell-side listener, called with the payload as JSON text (none for absent or
  // null payloads) whichever window emitted the event. Any thread.
  void listenApp(std::string event, std::function<void(std::optional<std::string>)> handler);

  // Shell-originated event to every window (delivered windowLabel null). Any thread.
  void emitToAll(std::string_view event, const json::Value& payload);
  // An event of `source` (resize, focus, ...), delivered by the registry rule. Any thread.
  void emitWindowEvent(window::LiveWindow& source, std::string_view event, const json::Value& payload);
  // The user asked to close `window`: emits close-requested and tells whether to hold. UI thread.
  platform::CloseDecision closeRequested(window::LiveWindow& window);
  // `label` was destroyed: emits destroyed and drops it from the other pages' metadata. UI thread.
  void windowDestroyed(window::LiveWindow& window);

 protected:
  Host& host_;
  std::string listenerTable_;
  std::string deliveryFunction_;
  std::mutex appListenersMutex_;
  std::multimap<std::string, std::function<void(std::optional<std::string>)>, std::less<>> appListeners_;
};

}  // namespace kestav::bridge
