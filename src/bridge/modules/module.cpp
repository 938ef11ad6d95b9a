#include "bridge/modules/module.hpp"

#include <vector>

#include "bridge/reader.hpp"
#include "bridge/texts.hpp"

namespace kestav::bridge::modules {

Result<Command> readCommand(std::span<const ModuleCommand> commands, json::Value& message) {
  auto object = reader::object(message, "a command object");
  if (!object) return fail(std::move(object).error());
  auto cmd = reader::stringField(message, "cmd");
  if (!cmd) return fail(std::move(cmd).error());
  for (const auto& command : commands) {
    if (command.name != *cmd) continue;
    if (const auto* refused = std::get_if<Refused>(&command.action)) return fail(texts::notAllowed(refused->feature));
    return std::get<CommandReader>(command.action)(message);
  }
  std::vector<std::string_view> names;
  for (const auto& command : commands) names.push_back(command.name);
  return fail(json::unknownVariantError(*cmd, names));
}

}  // namespace kestav::bridge::modules
