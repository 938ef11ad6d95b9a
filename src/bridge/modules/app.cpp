#include <array>

#include "bridge/modules/module.hpp"

namespace kestav::bridge::modules {
namespace {

constexpr std::string_view kHostVersion = "1.3.0";

Result<Command> readAppVersion(json::Value&) {
  return Command([](const CommandContext& context, const Responder& responder) {
    responder.resolve(context.host.settings().version.text());
  });
}

Result<Command> readAppName(json::Value&) {
  return Command([](const CommandContext& context, const Responder& responder) {
    responder.resolve(context.host.settings().productName);
  });
}

Result<Command> readHostVersion(json::Value&) {
  return Command([](const CommandContext&, const Responder& responder) { responder.resolve(kHostVersion); });
}

constexpr std::array<ModuleCommand, 5> kCommands{{
    {"getAppVersion", readAppVersion},
    {"getAppName", readAppName},
    {"getHostVersion", readHostVersion},
    {"show", Refused{"app > show"}},
    {"hide", Refused{"app > hide"}},
}};

}  // namespace

Result<Command> readApp(json::Value& message) { return readCommand(kCommands, message); }

}  // namespace kestav::bridge::modules
