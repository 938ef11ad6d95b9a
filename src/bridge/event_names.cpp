#include "bridge/event_names.hpp"

#include <cstdlib>

#include "support/regex.hpp"

namespace kestav::bridge {

bool isValidEventName(std::string_view text) {
  // Alphabetic rather than \p{L}, so letters written with combining signs count as letters.
  static const Regex rule = [] {
    auto compiled = Regex::compile(R"(^[\p{Alphabetic}\p{N}/:_-]*\z)");
    if (!compiled) std::abort();  // a constant pattern: only a broken build gets here
    return std::move(*compiled);
  }();
  return rule.search(text);
}

}  // namespace kestav::bridge
