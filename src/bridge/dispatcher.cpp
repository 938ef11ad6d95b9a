/*
 * Turns a module name and its arguments into a Command on a background worker and runs it there.
 * The name selects a reader from a fixed table, the reader gets the `message` field, and a failed
 * read becomes a rejection worded by refusalFor. The task owns everything it uses, because it
 * outlives the call that posted it.
 */
#include "bridge/dispatcher.hpp"

#include <array>
#include <utility>

#include "bridge/page_names.hpp"
#include "bridge/reader.hpp"
#include "bridge/texts.hpp"

namespace kestav::bridge {
namespace {

using ModuleReader = Result<Command> (*)(json::Value&);

// Function pointer types must match exactly, so readers that take a const reference are wrapped in
// captureless lambdas. readEvent goes in directly: it takes a mutable value and can move a payload
// out.
constexpr std::array<std::pair<std::string_view, ModuleReader>, 6> kReaders{{
    {names::kAppModule, [](json::Value& message) { return modules::readApp(message); }},
    {names::kWindowModule, [](json::Value& message) { return modules::readWindow(message); }},
    {names::kShellModule, [](json::Value& message) { return modules::readShell(message); }},
    {names::kEventModule, modules::readEvent},
    {names::kDialogModule, [](json::Value& message) { return modules::readDialog(message); }},
    {names::kNotificationModule, [](json::Value& message) { return modules::readNotification(message); }},
}};

}  // namespace

Result<Command> readModuleCommand(const std::string& module, json::Value& args) {
  ModuleReader read = nullptr;
  for (const auto& [name, reader] : kReaders) {
    if (name == module) read = reader;
  }
  if (read == nullptr) {
    return fail(json::unknownVariantError(module, {names::kModules.begin(), names::kModules.end()}));
  }
  // require yields a const pointer, so the field is looked up again to hand the reader a mutable
  // value.
  return reader::require(args, "message").and_then([&](const json::Value*) { return read(*args.find("message")); });
}

std::string refusalFor(const Error& error, std::string_view module) {
  if (error.kind != ErrorKind::UnknownVariant) return error.text;
  // The unknown name as the page reads it in the text: up to the next backtick.
  std::string_view description = error.text;
  std::string_view unknown;
  if (const auto open = description.find('`'); open != std::string_view::npos) {
    const auto close = description.find('`', open + 1);
    // For "a `bc` d", open is 2 and close is 5, so substr(3, 2) gives "bc". Without a closing
    // backtick the name runs to the end of the text.
    unknown = description.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  }
  // An unknown name equal to the module means the table lookup failed, not a command inside the
  // module.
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
