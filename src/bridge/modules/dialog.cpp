/*
 * Reads dialog requests and turns a yes/no question into a Command; the other known dialogs are
 * refused during reading, before a Command exists. readAsk takes the fields one by one and stops
 * at the first bad one. The Command only queues the question and returns, and the page is answered
 * later from the callback.
 */
#include "bridge/modules/module.hpp"
#include "bridge/reader.hpp"
#include "bridge/texts.hpp"
#include "support/ascii.hpp"

namespace kestav::bridge::modules {
namespace {

// An unrecognised type is not an error: "WARNING" gives Warning, while "question" falls through to
// Info.
platform::DialogLevel levelFor(const std::string& type) {
  if (ascii::equalsIgnoringCase(type, "warning")) return platform::DialogLevel::Warning;
  if (ascii::equalsIgnoringCase(type, "error")) return platform::DialogLevel::Error;
  return platform::DialogLevel::Info;
}

using Labels = std::optional<std::pair<std::string, std::string>>;

Result<Labels> readButtonLabels(const json::Value* value) {
  // A missing field and an explicit null both mean that the page gave no labels.
  if (value == nullptr || value->is_null()) return Labels();
  if (!value->is_array()) return fail(json::invalidType(*value, "an array of two strings"));
  if (value->size() != 2) {
    // A one-element array fails here with "invalid length 1, expected an array of two strings", so
    // the indexing below stays in range.
    return fail("invalid length " + std::to_string(value->size()) + ", expected an array of two strings");
  }
  return reader::string((*value)[0]).and_then([value](std::string first) {
    return reader::string((*value)[1]).transform([&](std::string second) {
      return Labels(std::pair{std::move(first), std::move(second)});
    });
  });
}

Command askCommand(platform::Question question, std::optional<std::string> title) {
  return Command([question = std::move(question), title = std::move(title)](const CommandContext& context,
                                                                            const Responder& responder) {
    // The lambda is not mutable, so its captured question is const and a copy takes the title. The
    // product name stands in only for an absent title; an empty one is kept.
    auto asked = question;
    asked.title = title.value_or(context.host.settings().productName);
    // Answered when the user has answered; no worker waits for that meanwhile, and the
    // question waits its turn behind those asked before it.
    context.host.ask(asked, context.windowLabel, context.documentToken,
                     [responder](bool yes) { responder.resolve(yes); });
  });
}

Result<Command> readAsk(const json::Value& message) {
  platform::Question question;
  std::optional<std::string> title;
  // The steps capture the locals by reference, which holds because the whole chain finishes before
  // readAsk returns. Only the last step moves the question out, once every field has been read.
  return reader::stringField(message, "message")
      .and_then([&](std::string text) {
        question.message = std::move(text);
        return reader::optionalString(reader::find(message, "title"));
      })
      .and_then([&](std::optional<std::string> given) {
        title = std::move(given);
        return reader::optionalString(reader::find(message, "type"));
      })
      .and_then([&](std::optional<std::string> type) {
        // Without a type the level keeps the default that Question gives it.
        if (type) question.level = levelFor(*type);
        return readButtonLabels(reader::find(message, "buttonLabels"));
      })
      .transform([&](Labels labels) {
        question.buttonLabels = std::move(labels);
        return askCommand(std::move(question), std::move(title));
      });
}

}  // namespace

Result<Command> readDialog(const json::Value& message) {
  return commandName(message).and_then([&](const std::string& cmd) -> Result<Command> {
    if (cmd == "askDialog") return readAsk(message);
    if (cmd == "openDialog") return fail(texts::notAllowed("dialog > open"));
    if (cmd == "saveDialog") return fail(texts::notAllowed("dialog > save"));
    if (cmd == "messageDialog") return fail(texts::notAllowed("dialog > message"));
    if (cmd == "confirmDialog") return fail(texts::notAllowed("dialog > confirm"));
    return fail(
        json::unknownVariantError(cmd, {"openDialog", "saveDialog", "messageDialog", "askDialog", "confirmDialog"}));
  });
}

}  // namespace kestav::bridge::modules
