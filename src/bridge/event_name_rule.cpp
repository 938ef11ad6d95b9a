#include "bridge/event_name_rule.hpp"

#include <string>

#include "support/process_exit.hpp"
#include "support/regex.hpp"

namespace kestav::bridge {

bool isValidEventName(std::string_view text) {
  // Alphabetic rather than \p{L}, so letters written with combining signs count as letters.
  static const Regex rule = [] {
    auto compiled = Regex::compile(R"(^[\p{Alphabetic}\p{N}/:_-]*\z)");
    if (!compiled) fatal("the event name rule does not compile: " + compiled.error().text);  // a broken build
    return std::move(*compiled);
  }();
  return rule.search(text);
}

}  // namespace kestav::bridge
