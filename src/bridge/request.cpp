#include "bridge/request.hpp"

#include "bridge/reader.hpp"

namespace kestav::bridge {
namespace {

constexpr std::string_view kCmd = "cmd";
constexpr std::string_view kCallback = "callback";
constexpr std::string_view kError = "error";
constexpr std::string_view kModule = "__hostModule";
// Requests longer than this keep a module message's `payload` object or array as text.
constexpr std::size_t kRawPayloadFrom = 16 * 1024;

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
  auto cmd = reader::stringField(object, kCmd);
  if (!cmd) return fail(std::move(cmd).error());
  auto callback = reader::unsignedField(object, kCallback);
  if (!callback) return fail(std::move(callback).error());
  auto error = reader::unsignedField(object, kError);
  if (!error) return fail(std::move(error).error());
  auto module = reader::optionalString(reader::find(object, kModule));
  if (!module) return fail(std::move(module).error());

  Request request{.cmd = std::move(*cmd), .callback = *callback, .error = *error, .module = std::move(*module)};
  // Everything else, in the page's order. Taken whole and trimmed, since adding members
  // one by one would look each up in the growing object.
  request.args = std::move(parsed.value);
  for (auto name : {kCmd, kCallback, kError, kModule}) request.args.erase(std::string(name));
  return request;
}

}  // namespace

Result<Request> parseRequest(std::string_view text) {
  // An event's payload is only passed on, to the pages and the shell's own listeners.
  static const json::RawPart payload{{"message", "payload"}, kRawPayloadFrom};
  return json::parse(text, payload).and_then([text](json::Parsed parsed) {
    return readRequest(std::move(parsed)).transform_error([text](Error error) {
      error.text += endPosition(text);
      return error;
    });
  });
}

std::string malformedRequestText(const Error& error) {
  if (error.kind == ErrorKind::UnknownVariant) return "unknown API: " + error.text;
  return "JSON error: " + error.text;
}

}  // namespace kestav::bridge
