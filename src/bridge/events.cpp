#include "bridge/events.hpp"

#include "bridge/event_scripts.hpp"
#include "bridge/page_names.hpp"
#include "support/random.hpp"
#include "support/thread_check.hpp"

namespace kestav::bridge {
namespace {
// The low 53 bits, at most 9007199254740991, the largest safe integer of a JavaScript number.
constexpr std::uint64_t kSafeIntegerMask = (std::uint64_t{1} << 53) - 1;
}  // namespace

Events::Events(AppServices& host) : host_(host), listenerTable_(random::uuid()), deliveryFunction_(random::uuid()) {}

void Events::listenApp(std::string event, AppListener handler) {
  std::lock_guard lock(appListenersMutex_);
  // A multimap keeps several listeners for one event, and they are called in the order they were
  // added.
  appListeners_.emplace(std::move(event), std::move(handler));
}

std::uint64_t Events::newListenerId() const { return random::u64() & kSafeIntegerMask; }

std::string Events::deliveryScript(std::string_view event, const std::optional<std::string>& sourceLabel,
                                   const json::Value& payload) const {
  return event_scripts::onlyInOrigin(host_.settings().appOrigin.origin(),
                                     event_scripts::deliver(deliveryFunction_, event, sourceLabel, payload));
}

void Events::callAppListeners(const std::string& event, const json::Value& payload) {
  // Copied under the lock and called after it is released, so a listener may call listenApp
  // without deadlocking.
  std::vector<AppListener> listeners;
  {
    std::lock_guard lock(appListenersMutex_);
    auto [first, last] = appListeners_.equal_range(event);
    for (auto it = first; it != last; ++it) listeners.push_back(it->second);
  }
  if (listeners.empty()) return;
  // Serialised once for all listeners, and not at all when the event has none.
  const auto text = payload.is_null() ? std::nullopt : std::optional<std::string>(json::dump(payload));
  for (const auto& listener : listeners) listener(text);
}

void Events::emitToAll(std::string_view event, const json::Value& payload) {
  host_.ui().run([this, script = deliveryScript(event, std::nullopt, payload)] {
    for (const auto& window : host_.windows()) {
      if (auto* native = window->native()) native->evaluate(script);
    }
  });
}

void Events::emitFromPage(const std::string& sourceLabel, const std::string& event,
                          const std::optional<std::string>& targetLabel, const json::Value& payload) {
  callAppListeners(event, payload);
  // Every target gets the delivery, listeners or not: the page's table decides.
  host_.ui().run([this, targetLabel, script = deliveryScript(event, sourceLabel, payload)] {
    for (const auto& window : host_.windows()) {
      if (targetLabel && window->label() != *targetLabel) continue;
      if (auto* native = window->native()) native->evaluate(script);
    }
  });
}

void Events::emitWindowEvent(window::LiveWindow& source, std::string_view event, const json::Value& payload) {
  host_.ui().run([this, label = source.label(), event = std::string(event), payload] {
    std::string script;
    for (const auto& window : host_.windows()) {
      auto* native = window->native();
      if (native == nullptr || !window->listeners().wants(event, label)) continue;
      if (script.empty()) script = deliveryScript(event, label, payload);
      native->evaluate(script);
    }
  });
}

platform::CloseDecision Events::closeRequested(window::LiveWindow& window) {
  requireUiThread();
  // Decided before the event goes out, from the window's own registry only.
  const bool hold = window.listeners().hasFiltered(names::kCloseRequestedEvent, window.label());
  // Already on the UI thread, so the event is evaluated in the pages before the decision is
  // returned.
  emitWindowEvent(window, names::kCloseRequestedEvent, nullptr);
  return hold ? platform::CloseDecision::Hold : platform::CloseDecision::Close;
}

void Events::windowDestroyed(window::LiveWindow& window) {
  requireUiThread();
  // Goes first, so each page is handed the event before the script that drops the label from its
  // list.
  emitWindowEvent(window, names::kDestroyedEvent, nullptr);
  const auto script =
      event_scripts::onlyInOrigin(host_.settings().appOrigin.origin(), event_scripts::dropWindow(window.label()));
  for (const auto& other : host_.windows()) {
    if (other->label() == window.label()) continue;
    if (auto* native = other->native()) native->evaluate(script);
  }
}

}  // namespace kestav::bridge
