#include "support/json.hpp"

#include <set>

namespace kestav::json {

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

namespace {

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

// Finds keys repeated in the top-level object without building anything: a linear
// pass, unlike the library's callback parser, which rescans containers as they close.
class TopLevelKeys : public nlohmann::json_sax<Value> {
 public:
  std::vector<std::string> duplicates;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return ++depth_, true; }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return ++depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& name) override {
    if (depth_ == 1 && !seen_.insert(name).second) duplicates.push_back(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  std::set<std::string> seen_;
};

}  // namespace

Result<Parsed> parse(std::string_view text) {
  Parsed parsed;
  try {
    parsed.value = Value::parse(text.begin(), text.end());
  } catch (const Value::parse_error& e) {
    return fail(shortMessage(e.what()) + position(text, e.byte));
  }
  if (parsed.value.is_object()) {
    TopLevelKeys keys;
    Value::sax_parse(text.begin(), text.end(), &keys);
    parsed.duplicateTopLevelKeys = std::move(keys.duplicates);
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
