#include "bridge/request.hpp"

#include "bridge/reader.hpp"

namespace kestav::bridge {
namespace {

constexpr std::string_view kCmd = "cmd";
constexpr std::string_view kCallback = "callback";
constexpr std::string_view kError = "error";
constexpr std::string_view kModule = "__hostModule";

// Where the reader stopped: the last character of the value, 1-based.
std::string endPosition(std::string_view text) {
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return json::position(text, last == std::string_view::npos ? 0 : last + 1);
}

Result<Request> readRequest(json::Parsed parsed) {
  if (!parsed.value.is_object()) return fail(json::invalidType(parsed.value, "a bridge request object"));
  // A repeated field would leave it open which value counts.
  if (!parsed.duplicateTopLevelKeys.empty()) return fail(json::duplicateField(parsed.duplicateTopLevelKeys.front()));

  const json::Value& object = parsed.value;
  Request request;
  auto cmd = reader::stringField(object, kCmd);
  if (!cmd) return fail(cmd.error());
  request.cmd = std::move(*cmd);
  for (auto [name, target] : {std::pair{kCallback, &request.callback}, std::pair{kError, &request.error}}) {
    auto field = reader::require(object, name);
    if (!field) return fail(field.error());
    auto id = reader::unsignedInteger(**field);
    if (!id) return fail(id.error());
    *target = *id;
  }
  auto module = reader::optionalString(reader::find(object, kModule));
  if (!module) return fail(module.error());
  request.module = std::move(*module);

  // Everything else, in the page's order. Taken whole and trimmed, since adding members
  // one by one would look each up in the growing object.
  request.args = std::move(parsed.value);
  for (auto name : {kCmd, kCallback, kError, kModule}) request.args.erase(std::string(name));
  return request;
}

}  // namespace

Result<Request> parseRequest(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return fail(parsed.error());
  auto request = readRequest(std::move(*parsed));
  if (!request) return fail(request.error().text + endPosition(text));
  return request;
}

std::string malformedRequestText(std::string_view description) {
  if (description.find("unknown variant") != std::string_view::npos) return "unknown API: " + std::string(description);
  return "JSON error: " + std::string(description);
}

}  // namespace kestav::bridge
