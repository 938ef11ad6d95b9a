#include "window/listener_registry.hpp"

namespace kestav::window {

void ListenerRegistry::add(std::optional<std::string> labelFilter, std::string event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  entries_[{std::move(labelFilter), std::move(event)}].insert(id);
}

void ListenerRegistry::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    it->second.erase(id);
    it = it->second.empty() ? entries_.erase(it) : std::next(it);
  }
}

void ListenerRegistry::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

bool ListenerRegistry::wants(std::string_view event, std::string_view sourceLabel) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, ids] : entries_) {
    if (key.second == event && (!key.first || *key.first == sourceLabel)) return true;
  }
  return false;
}

bool ListenerRegistry::hasFiltered(std::string_view event, std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, ids] : entries_) {
    if (key.second == event && key.first && *key.first == label) return true;
  }
  return false;
}

}  // namespace kestav::window
