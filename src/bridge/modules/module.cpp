#include "bridge/modules/module.hpp"

#include "bridge/reader.hpp"

namespace kestav::bridge::modules {

Result<std::string> commandName(const json::Value& message) {
  auto object = reader::object(message, "a command object");
  if (!object) return fail(object.error());
  return reader::stringField(message, "cmd");
}

void runOnUiFor(const CommandContext& context, const Responder& responder, std::function<void()> task) {
  context.host.runOnUi([responder, task = std::move(task)] { answerFailures(responder, task); });
}

}  // namespace kestav::bridge::modules
