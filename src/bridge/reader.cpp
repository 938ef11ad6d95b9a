#include "bridge/reader.hpp"

namespace kestav::bridge::reader {

const json::Value* find(const json::Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

Result<const json::Value*> require(const json::Value& object, std::string_view name) {
  if (const auto* value = find(object, name)) return value;
  return fail(json::missingField(name));
}

Result<const json::Value*> object(const json::Value& value, std::string_view expected) {
  if (value.is_object()) return &value;
  return fail(json::invalidType(value, expected));
}

Result<std::string> string(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  return fail(json::invalidType(value, "a string"));
}

Result<std::optional<std::string>> optionalString(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  return string(*value).transform([](std::string text) { return std::optional<std::string>(std::move(text)); });
}

Result<std::uint64_t> unsignedInteger(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return fail("invalid value: " + json::describe(value) + ", expected a non-negative integer");
  }
  return fail(json::invalidType(value, "a non-negative integer"));
}

Result<std::string> stringField(const json::Value& object, std::string_view name) {
  return require(object, name).and_then([](const json::Value* value) { return string(*value); });
}

Result<std::uint64_t> unsignedField(const json::Value& object, std::string_view name) {
  return require(object, name).and_then([](const json::Value* value) { return unsignedInteger(*value); });
}

}  // namespace kestav::bridge::reader
