#include "bridge/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "bridge/page_names.hpp"
#include "bridge/reader.hpp"
#include "bridge/texts.hpp"

namespace kestav::bridge {
namespace {

// The built-in modules, in the order an unknown module's text lists them.
constexpr std::array<std::pair<std::string_view, modules::CommandReader>, 6> kModules{{
    {names::kAppModule, modules::readApp},
    {names::kWindowModule, modules::readWindow},
    {names::kShellModule, modules::readShell},
    {names::kEventModule, modules::readEvent},
    {names::kDialogModule, modules::readDialog},
    {names::kNotificationModule, modules::readNotification},
}};

}  // namespace

Result<Command> readModuleCommand(const std::string& module, json::Value& args) {
  const auto found = std::ranges::find(kModules, module, [](const auto& entry) { return entry.first; });
  if (found == kModules.end()) {
    std::vector<std::string_view> known;
    for (const auto& [name, read] : kModules) known.push_back(name);
    return fail(json::unknownVariantError(module, known));
  }
  if (auto message = reader::require(args, "message"); !message) return fail(std::move(message).error());
  return found->second(*args.find("message"));
}

std::string refusalFor(const Error& error, std::string_view module) {
  if (error.kind != ErrorKind::UnknownVariant) return error.text;
  // A name holding a backtick counts up to it, as the page reads it in the text.
  const std::string_view name = error.unknownName;
  const std::string_view unknown = name.substr(0, name.find('`'));
  if (unknown == module) return texts::moduleNotEnabled(module);
  if (module == names::kWindowModule) return texts::notAllowed(modules::windowFeature(unknown));
  return error.text;
}

void dispatchModule(std::string module, json::Value args, Responder responder, CommandContext context) {
  AppServices& host = context.host;
  host.runInBackground([module = std::move(module), args = std::move(args), responder = std::move(responder),
                        context = std::move(context)]() mutable {
    answerFailures(responder, [&] {
      auto command = readModuleCommand(module, args);
      if (!command) return responder.reject(refusalFor(command.error(), module));
      (*command)(context, responder);
    });
  });
}

}  // namespace kestav::bridge
