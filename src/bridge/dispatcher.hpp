#pragma once
// The module dispatcher: reads a module request, refuses what this product does not
// carry out, and runs the rest as background tasks.

#include <string>
#include <string_view>

#include "bridge/modules/module.hpp"
#include "bridge/responder.hpp"
#include "support/json.hpp"

namespace kestav::bridge {

// Reads the module request `args` (the request's argument fields) for `module`;
// the failure is the reader's description. Large values (an emitted payload) are
// moved out of `args` into the command rather than copied.
Result<Command> readModuleCommand(const std::string& module, json::Value& args);

// The rejection for a module request that could not be read: the error's text, or for
// an unknown name the refusal of a module or window feature this shell leaves out.
std::string refusalFor(const Error& error, std::string_view module);

// Reads and runs the request on a worker; answers exactly once through `responder`.
void dispatchModule(std::string module, json::Value args, Responder responder, CommandContext context);

}  // namespace kestav::bridge
