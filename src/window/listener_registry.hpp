#pragma once
// Per-window registry of the page listeners registered through the bridge:
// (window label filter, event name) -> listener ids. Guarded by its own lock;
// callable from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kestav::window {

class ListenerRegistry {
 public:
  void add(std::optional<std::string> labelFilter, std::string event, std::uint64_t id);
  // Removes `id` from every entry; unknown ids are fine.
  void remove(std::uint64_t id);
  // Forgets every listener: a new document starts without any.
  void clear();
  // True when a listener for `event` has no label filter or the filter `sourceLabel`.
  bool wants(std::string_view event, std::string_view sourceLabel) const;
  // True when a listener for `event` has exactly the filter `label`.
  bool hasFiltered(std::string_view event, std::string_view label) const;

 private:
  using Key = std::pair<std::optional<std::string>, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::set<std::uint64_t>, std::less<>> entries_;
  // Where each id is, so that removing one does not walk every entry: a page may have
  // listeners for many thousands of event names.
  std::unordered_multimap<std::uint64_t, Key> keysOf_;
};

}  // namespace kestav::window
