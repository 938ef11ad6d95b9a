#pragma once
// Reading fields of bridge JSON objects with the reader's failure descriptions
// ("missing field `x`", "invalid type: ..., expected ...").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

namespace kestav::bridge::reader {

// The field, or null when `object` has none.
const json::Value* find(const json::Value& object, std::string_view name);
// The field, or "missing field `name`".
Result<const json::Value*> require(const json::Value& object, std::string_view name);

// `value` when it is an object, else "invalid type: ..., expected <expected>".
Result<const json::Value*> object(const json::Value& value, std::string_view expected = "a map");
Result<std::string> string(const json::Value& value);
// Absent (null pointer) and null are none.
Result<std::optional<std::string>> optionalString(const json::Value* value);
Result<std::uint64_t> unsignedInteger(const json::Value& value);

// Required string field of an object.
Result<std::string> stringField(const json::Value& object, std::string_view name);
// The required field `name`, a non-negative integer.
Result<std::uint64_t> unsignedField(const json::Value& object, std::string_view name);

}  // namespace kestav::bridge::reader
