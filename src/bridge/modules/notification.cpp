#include <array>

#include "bridge/modules/module.hpp"

namespace kestav::bridge::modules {
namespace {

// No notification is ever shown, and no permission is ever asked for.
Result<Command> readRequestPermission(json::Value&) {
  return Command([](const CommandContext&, const Responder& responder) { responder.resolve("denied"); });
}

Result<Command> readIsPermissionGranted(json::Value&) {
  return Command([](const CommandContext&, const Responder& responder) { responder.resolve(false); });
}

constexpr std::array<ModuleCommand, 3> kCommands{{
    {"notification", Refused{"notification > all"}},
    {"requestNotificationPermission", readRequestPermission},
    {"isNotificationPermissionGranted", readIsPermissionGranted},
}};

}  // namespace

Result<Command> readNotification(json::Value& message) { return readCommand(kCommands, message); }

}  // namespace kestav::bridge::modules
