#pragma once
// A bridge request: one JSON object per message posted by a page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

namespace kestav::bridge {

struct Request {
  std::string cmd;
  std::uint64_t callback = 0;         // answer function for a resolution
  std::uint64_t error = 0;            // answer function for a rejection
  std::optional<std::string> module;  // `__hostModule`
  // Every other field, in the page's order: the command's arguments.
  json::Value args = json::Value::object();
};

// Fails with the reader's description of the fault and where it is
// ("missing field `cmd` at line 1 column 24").
Result<Request> parseRequest(std::string_view text);

// The text the page's console gets for a message that is not a bridge request, told
// by the error's kind: a name the reader does not know is an unknown API.
std::string malformedRequestText(const Error& error);

}  // namespace kestav::bridge
