/*
 * Answers the page's questions about the application's name and versions. Reading only selects the
 * Command; name and version are taken from the settings when it runs.
 */
#include "bridge/modules/module.hpp"
#include "bridge/texts.hpp"

namespace kestav::bridge::modules {
namespace {
constexpr std::string_view kHostVersion = "1.3.0";
}  // namespace

Result<Command> readApp(const json::Value& message) {
  return commandName(message).and_then([](const std::string& cmd) -> Result<Command> {
    if (cmd == "getAppVersion") {
      return Command([](const CommandContext& context, const Responder& responder) {
        responder.resolve(context.host.settings().version.text());
      });
    }
    if (cmd == "getAppName") {
      return Command([](const CommandContext& context, const Responder& responder) {
        responder.resolve(context.host.settings().productName);
      });
    }
    if (cmd == "getHostVersion") {
      return Command([](const CommandContext&, const Responder& responder) { responder.resolve(kHostVersion); });
    }
    // These names are recognised but refused with their own text, and the error below still lists
    // them among the expected names, so a page can tell a refusal from a misspelling.
    if (cmd == "show") return fail(texts::notAllowed("app > show"));
    if (cmd == "hide") return fail(texts::notAllowed("app > hide"));
    return fail(json::unknownVariantError(cmd, {"getAppVersion", "getAppName", "getHostVersion", "show", "hide"}));
  });
}

}  // namespace kestav::bridge::modules
