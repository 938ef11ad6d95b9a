#include <array>

#include "bridge/link_rule.hpp"
#include "bridge/modules/module.hpp"
#include "bridge/reader.hpp"

namespace kestav::bridge::modules {
namespace {

Command openCommand(std::string path, std::optional<std::string> with) {
  return Command(
      [path = std::move(path), with = std::move(with)](const CommandContext& context, const Responder& responder) {
        auto request = openRequestFor(path, with, context.host.settings().shellOpenPattern);
        if (!request) return responder.reject(request.error().text);
        if (auto opened = context.host.platform().open(*request); !opened) {
          return responder.reject(openFailureText(opened.error().text));
        }
        responder.resolve(nullptr);
      });
}

Result<Command> readOpen(json::Value& message) {
  auto path = reader::stringField(message, "path");
  if (!path) return fail(std::move(path).error());
  auto with = reader::optionalString(reader::find(message, "with"));
  if (!with) return fail(std::move(with).error());
  return openCommand(std::move(*path), std::move(*with));
}

constexpr std::string_view kProcesses = "shell > execute or shell > sidecar";

constexpr std::array<ModuleCommand, 4> kCommands{{
    {"execute", Refused{kProcesses}},
    {"stdinWrite", Refused{kProcesses}},
    {"killChild", Refused{kProcesses}},
    {"open", readOpen},
}};

}  // namespace

Result<Command> readShell(json::Value& message) { return readCommand(kCommands, message); }

}  // namespace kestav::bridge::modules
