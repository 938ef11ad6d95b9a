#include "bridge/modules/module.hpp"
#include "bridge/texts.hpp"

namespace kestav::bridge::modules {

// No notification is ever shown, and no permission is ever asked for.
Result<Command> readNotification(const json::Value& message) {
  return commandName(message).and_then([](const std::string& cmd) -> Result<Command> {
    if (cmd == "notification") return fail(texts::notAllowed("notification > all"));
    if (cmd == "requestNotificationPermission") {
      return Command([](const CommandContext&, const Responder& responder) { responder.resolve("denied"); });
    }
    if (cmd == "isNotificationPermissionGranted") {
      return Command([](const CommandContext&, const Responder& responder) { responder.resolve(false); });
    }
    return fail(json::unknownVariantError(
        cmd, {"notification", "requestNotificationPermission", "isNotificationPermissionGranted"}));
  });
}

}  // namespace kestav::bridge::modules
