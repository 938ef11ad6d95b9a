#include "bridge/events.hpp"

#include "support/random.hpp"

namespace kestav::bridge {

Events::Events(Host& host) : host_(host), listenerTable_(random::uuid()), deliveryFunction_(random::uuid()) {}

void Events::listenApp(std::string event, std::function<void(std::optional<std::string>)> handler) {
  std::lock_guard lock(appListenersMutex_);
  appListeners_.emplace(std::move(event), std::move(handler));
}

void Events::emitToAll(std::string_view, const json::Value&) {}
void Events::emitWindowEvent(window::LiveWindow&, std::string_view, const json::Value&) {}
platform::CloseDecision Events::closeRequested(window::LiveWindow&) { return platform::CloseDecision::Close; }
void Events::windowDestroyed(window::LiveWindow&) {}

}  // namespace kestav::bridge
