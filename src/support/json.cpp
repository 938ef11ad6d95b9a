#include "support/json.hpp"

#include <simdjson.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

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

// Where the nesting of `text` first passes `limit` (0-based byte), for the fault's position.
std::size_t firstTooDeep(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return text.size();
}

// Builds the value and notes keys repeated in the top-level object in one pass over the
// text (the library's own tree builder would need a second pass for the keys, its
// callback parser rescans containers as they close). A repeated key keeps its first
// place and takes the last value, as the library's tree has it.
//
// Stays linear for objects of any width: members are appended directly, and a wide
// object gets a hash index of its keys (the library's ordered objects look keys up by
// scanning, which made a 1.3 MB object of 100,000 members take half a minute).
//
// An object's members gather in a list of their own and move into the object once it is
// closed: the object's vector holds its keys as const, so every time it grew it copied
// its members, values and all, instead of moving them.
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
  bool tooDeep = false;

  bool null() { return place(nullptr), true; }
  bool boolean(bool value) { return place(value), true; }
  bool number_integer(number_integer_t value) { return place(value), true; }
  bool number_unsigned(number_unsigned_t value) { return place(value), true; }
  bool number_float(number_float_t value, const string_t&) { return place(value), true; }
  bool string(string_t& value) { return place(std::move(value)), true; }
  bool binary(binary_t& value) { return place(Value::binary(std::move(value))), true; }
  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() {
    Members& gathered = gathered_[open_.size() - 1];
    auto& members = open_.back().value->get_ref<Value::object_t&>();
    members.reserve(gathered.size());
    for (auto& [name, value] : gathered) members.emplace_back(std::move(name), std::move(value));
    gathered.clear();  // keeps its capacity for the next object at this depth
    open_.pop_back();
    return true;
  }
  bool end_array() { return open_.pop_back(), true; }
  bool key(string_t& name) {
    Container& container = open_.back();
    Members& members = gathered_[open_.size() - 1];
    if (auto* existing = container.find(members, name)) {
      if (open_.size() == 1) duplicates.push_back(name);
      member_ = existing;
      return true;
    }
    members.emplace_back(std::move(name), nullptr);
    container.added(members);
    member_ = &members.back().second;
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
  // The members of an open object, in order; their keys are not const, so they move.
  using Members = std::vector<std::pair<std::string, Value>>;
  static constexpr std::size_t kIndexFrom = 16;

  struct Container {
    Value* value = nullptr;
    std::unique_ptr<std::unordered_multimap<std::size_t, std::size_t>> index;  // key hash -> member position

    Value* find(Members& members, const std::string& name) {
      if (!index) {
        for (auto& [key, member] : members) {
          if (key == name) return &member;
        }
        return nullptr;
      }
      auto [first, last] = index->equal_range(std::hash<std::string>{}(name));
      for (auto it = first; it != last; ++it) {
        if (members[it->second].first == name) return &members[it->second].second;
      }
      return nullptr;
    }
    void added(const Members& members) {
      if (!index && members.size() < kIndexFrom) return;
      if (!index) {
        index = std::make_unique<std::unordered_multimap<std::size_t, std::size_t>>();
        for (std::size_t i = 0; i + 1 < members.size(); ++i)
          index->emplace(std::hash<std::string>{}(members[i].first), i);
      }
      index->emplace(std::hash<std::string>{}(members.back().first), members.size() - 1);
    }
  };

  Value* place(Value value) {
    if (open_.empty()) return &(root_ = std::move(value));
    Value& container = *open_.back().value;
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    return &(*member_ = std::move(value));
  }
  bool open(Value empty) {
    // Values nest no deeper than this: copying, comparing and printing values recurse,
    // and a page or server could otherwise exhaust a thread's stack with a few hundred KB.
    if (open_.size() >= kMaxDepth) {
      tooDeep = true;
      return false;
    }
    open_.push_back({place(std::move(empty)), nullptr});
    // The lists of deeper levels move with this one; the members inside them do not.
    if (gathered_.size() < open_.size()) gathered_.resize(open_.size());
    return true;
  }

  Value& root_;
  std::vector<Container> open_;    // the containers being filled, innermost last
  std::vector<Members> gathered_;  // per depth: the members of the object open there
  Value* member_ = nullptr;        // the object member the next value goes into
};

// The fast reader: a validating SIMD parser reads the text (several times faster than
// the library's lexer, which goes byte by byte; a 1 MB request from the page is read on
// the UI thread), and its document is fed into the same tree. It decides only texts it
// accepts; a text it refuses goes to the library, whose fault texts are the ones that
// reach the page and the update server's operators. Where the two read a valid text
// differently, the library's reading is kept (see the integer zero below).
class FastReader {
 public:
  static constexpr std::size_t kLargestText = 4 * 1024 * 1024;

  FastReader(std::string_view text, TreeWithTopLevelKeys& tree) : text_(text), tree_(tree) {}

  bool read() {
    // Empty is a fault, for the library to word (and the text of an empty body may have
    // no bytes behind it at all, which the parser would still copy from). A huge text is
    // left to the library too: the parser's working memory is several times the text's
    // size, which a page sending 64 MB messages would otherwise drive up to gigabytes.
    if (text_.empty() || text_.size() > kLargestText) return false;
    // A parser per text: one kept per thread would keep the memory of the largest text.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text_.data(), text_.size()).get(root) != simdjson::SUCCESS) return false;
    return feed(root);
  }

 private:
  bool feed(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
      case element_type::ARRAY:
        if (!tree_.start_array(0)) return false;
        for (simdjson::dom::element item : simdjson::dom::array(element)) {
          if (!feed(item)) return false;
        }
        return tree_.end_array();
      case element_type::OBJECT:
        if (!tree_.start_object(0)) return false;
        for (simdjson::dom::key_value_pair member : simdjson::dom::object(element)) {
          Value::string_t name(member.key);
          if (!tree_.key(name) || !feed(member.value)) return false;
        }
        return tree_.end_object();
      case element_type::INT64: {
        // The library reads negative integers as signed and the others as unsigned, and
        // "-0" as a signed zero, which this parser does not tell from "0".
        const std::int64_t value = element.get_int64().value_unsafe();
        if (value < 0) return tree_.number_integer(value);
        if (value == 0 && mayHoldNegativeZero()) return false;
        return tree_.number_unsigned(static_cast<std::uint64_t>(value));
      }
      case element_type::UINT64: return tree_.number_unsigned(element.get_uint64().value_unsafe());
      case element_type::DOUBLE: return tree_.number_float(element.get_double().value_unsafe(), noText_);
      case element_type::STRING: {
        Value::string_t value(element.get_string().value_unsafe());
        return tree_.string(value);
      }
      case element_type::BOOL: return tree_.boolean(element.get_bool().value_unsafe());
      case element_type::NULL_VALUE: return tree_.null();
    }
    return false;
  }

  bool mayHoldNegativeZero() {
    if (!negativeZero_) negativeZero_ = text_.find("-0") != std::string_view::npos;
    return *negativeZero_;
  }

  std::string_view text_;
  TreeWithTopLevelKeys& tree_;
  Value::string_t noText_;
  std::optional<bool> negativeZero_;
};

}  // namespace

Result<Parsed> parse(std::string_view text) {
  Parsed parsed;
  {
    TreeWithTopLevelKeys tree(parsed.value);
    if (FastReader(text, tree).read()) {
      parsed.duplicateTopLevelKeys = std::move(tree.duplicates);
      return parsed;
    }
  }
  parsed = Parsed{};
  TreeWithTopLevelKeys tree(parsed.value);
  if (!Value::sax_parse(text.begin(), text.end(), &tree)) {
    if (tree.tooDeep) return fail("recursion limit exceeded" + position(text, firstTooDeep(text, kMaxDepth) + 1));
    return fail(tree.fault + position(text, tree.faultByte));
  }
  // The library's reader takes a NUL byte outside a string for the end of the text (a
  // string literal's end); the rest of the text is still there, and makes it no JSON.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("invalid literal; last read: '<U+0000>'; expected end of input" + position(text, nul + 1));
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

Error unknownVariantError(std::string_view name, const std::vector<std::string_view>& expected) {
  return {unknownVariant(name, expected), ErrorKind::UnknownVariant, std::string(name)};
}

Error unknownVariantError(std::string_view name, std::initializer_list<std::string_view> expected) {
  return unknownVariantError(name, std::vector<std::string_view>(expected));
}

std::string dump(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }

void dumpTo(std::string& out, const Value& value) {
  // What Value::dump does, with `out` as the output.
  nlohmann::detail::serializer<Value> serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                                 Value::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
}

}  // namespace kestav::json
