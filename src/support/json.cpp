#include "support/json.hpp"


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

// nlohmann's messages start with "[json.exception.parse_error.101] parse error at line 1, column 2: "
// (or "[json.exception.out_of_range.406] "); keep only the description after it.
std::string shortMessage(std::string_view what) {
  if (what.starts_with('[')) {
    if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  if (what.starts_with("parse error")) {
    if (const auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  for (std::string_view prefix : {"syntax error while parsing value - ", "syntax error while parsing "}) {
    if (what.starts_with(prefix)) what.remove_prefix(prefix.size());
  }
  return std::string(what);
}

// Builds the value and notes keys repeated in the top-level object in one pass over the
// text (the library's own tree builder would need a second pass for the keys, its
// callback parser rescans containers as they close). A repeated key keeps its first
// place and takes the last value, as the library's tree has it.
class TreeWithTopLevelKeys {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  explicit TreeWithTopLevelKeys(Value& root) : root_(root) {}

  std::vector<std::string> duplicates;
  std::string fault;
  std::size_t faultByte = 0;

  bool null() { return place(nullptr), true; }
  bool boolean(bool value) { return place(value), true; }
  bool number_integer(number_integer_t value) { return place(value), true; }
  bool number_unsigned(number_unsigned_t value) { return place(value), true; }
  bool number_float(number_float_t value, const string_t&) { return place(value), true; }
  bool string(string_t& value) { return place(std::move(value)), true; }
  bool binary(binary_t& value) { return place(Value::binary(std::move(value))), true; }
  bool start_object(std::size_t) { return open(Value::object()), true; }
  bool start_array(std::size_t) { return open(Value::array()), true; }
  bool end_object() { return open_.pop_back(), true; }
  bool end_array() { return open_.pop_back(), true; }
  bool key(string_t& name) {
    Value& object = *open_.back();
    if (open_.size() == 1 && object.contains(name)) duplicates.push_back(name);
    member_ = &object[name];
    return true;
  }
  // Number overflow ("1e999") comes as out_of_range: a fault of the text like the others.
  template <class Exception>
  bool parse_error(std::size_t byte, const std::string&, const Exception& error) {
    fault = shortMessage(error.what());
    faultByte = byte;
    return false;
  }

 private:
  Value* place(Value value) {
    if (open_.empty()) return &(root_ = std::move(value));
    Value& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    return &(*member_ = std::move(value));
  }
  void open(Value empty) { open_.push_back(place(std::move(empty))); }

  Value& root_;
  std::vector<Value*> open_;  // the containers being filled, innermost last
  Value* member_ = nullptr;   // the object member the next value goes into
};

}  // namespace

Result<Parsed> parse(std::string_view text) {
  Parsed parsed;
  TreeWithTopLevelKeys tree(parsed.value);
  if (!Value::sax_parse(text.begin(), text.end(), &tree)) {
    return fail(tree.fault + position(text, tree.faultByte));
  }
  parsed.duplicateTopLevelKeys = std::move(tree.duplicates);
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
