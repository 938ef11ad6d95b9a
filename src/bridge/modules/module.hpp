#pragma once
// The built-in command modules. Each reads its command object (the request's
// `message`) into a Command, or fails with the reader's description, which is
// also how refused commands fail: with their not-allowed text.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/app_services.hpp"
#include "bridge/responder.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace kestav::bridge {

class Events;

// Where a module request came from.
struct CommandContext {
  AppServices& host;
  Events& events;
  std::string windowLabel;    // the requesting window
  std::string documentToken;  // its document that sent the request
};

// A command that has been read and may run. Runs on a worker and answers through
// the responder exactly once (or not at all when the requesting window is gone).
using Command = std::function<void(const CommandContext&, const Responder&)>;

namespace modules {

// Each module's reader of its command object. An emit takes its payload out of `message`.
Result<Command> readApp(json::Value& message);
Result<Command> readWindow(json::Value& message);
Result<Command> readShell(json::Value& message);
Result<Command> readEvent(json::Value& message);
Result<Command> readDialog(json::Value& message);
Result<Command> readNotification(json::Value& message);

// The allowlist feature that a Window query or command name falls under.
std::string_view windowFeature(std::string_view name);

// One command of a module: its name, and either the reader of its fields or the
// allowlist feature whose not-allowed text refuses it.
using CommandReader = Result<Command> (*)(json::Value& message);
struct Refused {
  std::string_view feature;
};
struct ModuleCommand {
  std::string_view name;
  std::variant<CommandReader, Refused> action;
};

// Reads the command object `message` as the command of `commands` that its `cmd`
// names; any other name fails as an unknown variant listing `commands` in order.
Result<Command> readCommand(std::span<const ModuleCommand> commands, json::Value& message);

}  // namespace modules
}  // namespace kestav::bridge
