#include "window/listener_registry.hpp"

namespace kestav::window {

void ListenerRegistry::add(std::optional<std::string> labelFilter, std::string event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  Key key{std::move(labelFilter), std::move(event)};
  if (entries_[key].insert(id).second) keysOf_.emplace(id, std::move(key));
}

void ListenerRegistry::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto [first, last] = keysOf_.equal_range(id);
  for (auto it = first; it != last; ++it) {
    auto entry = entries_.find(it->second);
    if (entry == entries_.end()) continue;
    entry->second.erase(id);
    if (entry->second.empty()) entries_.erase(entry);
  }
  keysOf_.erase(first, last);
}

void ListenerRegistry::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  keysOf_.clear();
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
