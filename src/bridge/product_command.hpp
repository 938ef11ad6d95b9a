#pragma once
// The product's own commands (requests without a module): `greet`.

#include <string_view>

#include "bridge/responder.hpp"
#include "support/json.hpp"

namespace kestav::bridge {

// Answers at once, on the calling (UI) thread.
void runProductCommand(std::string_view name, const json::Value& args, const Responder& responder);

}  // namespace kestav::bridge
