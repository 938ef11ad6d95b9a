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
  return reader::stringField(object, kCmd)
      .and_then([&](std::string cmd) {
        request.cmd = std::move(cmd);
        return reader::unsignedField(object, kCallback);
      })
      .and_then([&](std::uint64_t callback) {
        request.callback = callback;
        return reader::unsignedField(object, kError);
      })
      .and_then([&](std::uint64_t error) {
        request.error = error;
        return reader::optionalString(reader::find(object, kModule));
      })
      .transform([&](std::optional<std::string> module) {
        request.module = std::move(module);
        // Everything else, in the page's order. Taken whole and trimmed, since adding members
        // one by one would look each up in the growing object.
        request.args = std::move(parsed.value);
        for (auto name : {kCmd, kCallback, kError, kModule}) request.args.erase(std::string(name));
        return std::move(request);
      });
}

}  // namespace

Result<Request> parseRequest(std::string_view text) {
  return json::parse(text).and_then([text](json::Parsed parsed) {
    return readRequest(std::move(parsed)).transform_error([text](const Error& error) {
      return Error{error.text + endPosition(text)};
    });
  });
}

std::string malformedRequestText(std::string_view description) {
  if (description.find("unknown variant") != std::string_view::npos) return "unknown API: " + std::string(description);
  return "JSON error: " + std::string(description);
}

}  // namespace kestav::bridge
