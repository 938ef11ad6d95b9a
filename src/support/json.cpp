#include "support/json.hpp"

#include <set>

namespace kestav::json {
namespace {

std::string position(std::string_view text, std::size_t byte) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// nlohmann's messages start with "[json.exception.parse_error.101] parse error at line 1, column 2: ";
// keep only the description after it.
std::string shortMessage(const std::string& what) {
  auto colon = what.find(": ");
  std::string text = colon == std::string::npos ? what : what.substr(colon + 2);
  for (std::string_view prefix : {"syntax error while parsing value - ", "syntax error while parsing "}) {
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
  }
  return text;
}

}  // namespace

Result<Parsed> parse(std::string_view text) {
  Parsed parsed;
  std::vector<std::set<std::string>> keysByDepth;
  auto callback = [&](int depth, Value::parse_event_t event, Value& value) {
    switch (event) {
      case Value::parse_event_t::object_start:
        keysByDepth.emplace_back();
        break;
      case Value::parse_event_t::object_end:
        keysByDepth.pop_back();
        break;
      case Value::parse_event_t::key:
        if (depth == 1 && !keysByDepth.front().insert(value.get<std::string>()).second) {
          parsed.duplicateTopLevelKeys.push_back(value.get<std::string>());
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    parsed.value = Value::parse(text.begin(), text.end(), callback);
  } catch (const Value::parse_error& e) {
    return fail(shortMessage(e.what()) + position(text, e.byte > 0 ? e.byte - 1 : 0));
  }
  return parsed;
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Value::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Value::value_t::string: return "string " + dump(v);
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalidType(const Value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string missingField(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicateField(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string unknownVariant(std::string_view name, const std::vector<std::string_view>& expected) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected ";
  if (expected.empty()) return "unknown variant `" + std::string(name) + "`, there are no variants";
  if (expected.size() == 1) return out + "`" + std::string(expected[0]) + "`";
  if (expected.size() == 2) return out + "`" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(expected[i]) + "`";
  }
  return out;
}

std::string unknownVariant(std::string_view name, std::initializer_list<std::string_view> expected) {
  return unknownVariant(name, std::vector<std::string_view>(expected));
}

std::string dump(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }

}  // namespace kestav::json
