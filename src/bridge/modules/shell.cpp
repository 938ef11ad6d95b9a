#include "bridge/link_rule.hpp"
#include "bridge/modules/module.hpp"
#include "bridge/reader.hpp"
#include "bridge/texts.hpp"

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
}  // namespace

Result<Command> readShell(const json::Value& message) {
  return commandName(message).and_then([&](const std::string& cmd) -> Result<Command> {
    if (cmd == "execute" || cmd == "stdinWrite" || cmd == "killChild") {
      return fail(texts::notAllowed("shell > execute or shell > sidecar"));
    }
    if (cmd != "open") return fail(json::unknownVariantError(cmd, {"execute", "stdinWrite", "killChild", "open"}));
    return reader::stringField(message, "path").and_then([&](std::string path) {
      return reader::optionalString(reader::find(message, "with")).transform([&](std::optional<std::string> with) {
        return openCommand(std::move(path), std::move(with));
      });
    });
  });
}

}  // namespace kestav::bridge::modules
