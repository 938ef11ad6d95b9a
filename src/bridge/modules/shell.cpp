#include "bridge/link_rule.hpp"
#include "bridge/modules/module.hpp"
#include "bridge/reader.hpp"
#include "bridge/texts.hpp"

namespace kestav::bridge::modules {

Result<Command> readShell(const json::Value& message) {
  auto cmd = commandName(message);
  if (!cmd) return fail(cmd.error());
  if (*cmd == "execute" || *cmd == "stdinWrite" || *cmd == "killChild") {
    return fail(texts::notAllowed("shell > execute or shell > sidecar"));
  }
  if (*cmd != "open") return fail(json::unknownVariant(*cmd, {"execute", "stdinWrite", "killChild", "open"}));

  auto path = reader::stringField(message, "path");
  if (!path) return fail(path.error());
  auto with = reader::optionalString(reader::find(message, "with"));
  if (!with) return fail(with.error());
  return Command([path = std::move(*path), with = std::move(*with)](const CommandContext& context,
                                                                     const Responder& responder) {
    auto request = openRequestFor(path, with, context.host.settings().shellOpenPattern);
    if (!request) return responder.reject(request.error().text);
    if (auto opened = context.host.platform().open(*request); !opened) {
      return responder.reject(openFailureText(opened.error().text));
    }
    responder.resolve(nullptr);
  });
}

}  // namespace kestav::bridge::modules
