#include <array>

#include "bridge/modules/module.hpp"
#include "bridge/reader.hpp"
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
  if (value == nullptr || value->is_null()) return Labels();
  if (!value->is_array()) return fail(json::invalidType(*value, "an array of two strings"));
  if (value->size() != 2) {
    return fail("invalid length " + std::to_string(value->size()) + ", expected an array of two strings");
  }
  auto first = reader::string((*value)[0]);
  if (!first) return fail(std::move(first).error());
  auto second = reader::string((*value)[1]);
  if (!second) return fail(std::move(second).error());
  return Labels(std::pair{std::move(*first), std::move(*second)});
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

Result<Command> readAsk(json::Value& message) {
  auto text = reader::stringField(message, "message");
  if (!text) return fail(std::move(text).error());
  auto title = reader::optionalString(reader::find(message, "title"));
  if (!title) return fail(std::move(title).error());
  auto type = reader::optionalString(reader::find(message, "type"));
  if (!type) return fail(std::move(type).error());
  auto labels = readButtonLabels(reader::find(message, "buttonLabels"));
  if (!labels) return fail(std::move(labels).error());

  platform::Question question;
  question.message = std::move(*text);
  if (*type) question.level = levelFor(**type);
  question.buttonLabels = std::move(*labels);
  return askCommand(std::move(question), std::move(*title));
}

constexpr std::array<ModuleCommand, 5> kCommands{{
    {"openDialog", Refused{"dialog > open"}},
    {"saveDialog", Refused{"dialog > save"}},
    {"messageDialog", Refused{"dialog > message"}},
    {"askDialog", readAsk},
    {"confirmDialog", Refused{"dialog > confirm"}},
}};

}  // namespace

Result<Command> readDialog(json::Value& message) { return readCommand(kCommands, message); }

}  // namespace kestav::bridge::modules
