#pragma once
// Page events: listener scripts and delivery into pages, the window events the
// shell emits, and shell-side listeners.
//
// Deliveries go to each target window's current document, guarded so that they
// only run in a document of the app origin: other documents cannot register
// listeners, and the payloads are none of their business.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/app_services.hpp"
#include "support/json.hpp"
#include "window/live_window.hpp"

namespace kestav::bridge {

class Events {
 public:
  using AppListener = std::function<void(std::optional<std::string>)>;

  explicit Events(AppServices& host);

  // Random per-run names of the page's listener table and delivery function.
  const std::string& listenerTableName() const { return listenerTable_; }
  const std::string& deliveryFunctionName() const { return deliveryFunction_; }

  // A shell-side listener, called with the payload as JSON text (none for absent or
  // null payloads) whichever window's page emitted the event. It runs on the worker
  // that handles the page's request. Any thread.
  void listenApp(std::string event, AppListener handler);

  // Shell-originated event to every window (delivered windowLabel null). Any thread.
  void emitToAll(std::string_view event, const json::Value& payload);
  // An event of `source` (resize, focus, ...), delivered to the windows whose
  // registry wants it. Any thread.
  void emitWindowEvent(window::LiveWindow& source, std::string_view event, const json::Value& payload);
  // The user asked to close `window`: emits close-requested and holds the window when
  // its own page listens for that event with its own label as filter. UI thread.
  platform::CloseDecision closeRequested(window::LiveWindow& window);
  // `window` was destroyed: emits destroyed and drops it from the other pages' metadata. UI thread.
  void windowDestroyed(window::LiveWindow& window);

  // ---- for the Event module ----
  // A fresh listener id. Ids stay below 2^53 so that the page's numbers hold them exactly.
  std::uint64_t newListenerId() const;
  // An event emitted by the page in window `sourceLabel`: shell-side listeners run now,
  // on the calling thread; the deliveries go to the window labelled `targetLabel`, or
  // to every window, through the UI thread. Any thread.
  void emitFromPage(const std::string& sourceLabel, const std::string& event,
                    const std::optional<std::string>& targetLabel, const json::Value& payload);

 private:
  void callAppListeners(const std::string& event, const json::Value& payload);
  std::string deliveryScript(std::string_view event, const std::optional<std::string>& sourceLabel,
                             const json::Value& payload) const;

  AppServices& host_;
  const std::string listenerTable_;
  const std::string deliveryFunction_;
  std::mutex appListenersMutex_;
  std::multimap<std::string, AppListener, std::less<>> appListeners_;
};

}  // namespace kestav::bridge
