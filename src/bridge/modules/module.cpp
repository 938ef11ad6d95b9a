#include "bridge/modules/module.hpp"

#include "bridge/reader.hpp"

namespace kestav::bridge::modules {

Result<std::string> commandName(const json::Value& message) {
  return reader::object(message, "a command object").and_then([](const json::Value* object) {
    return reader::stringField(*object, "cmd");
  });
}

void runOnUiFor(const CommandContext& context, const Responder& responder, std::function<void()> task) {
  context.host.runOnUi([responder, task = std::move(task)] { answerFailures(responder, task); });
}

}  // namespace kestav::bridge::modules
