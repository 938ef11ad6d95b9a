#include "support/json.hpp"

#include <simdjson.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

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
  bool raw(Value value) { return place(std::move(value)), true; }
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

// Subtype of the binary values that hold raw parts: JSON never reads as binary.
constexpr std::uint8_t kRawSubtype = 'J';

// Finds where a member path's value lies in a text the parser has accepted, scanning the
// objects on the way member by member and skipping every other value whole.
class PathScan {
 public:
  explicit PathScan(std::string_view text) : text_(text) {}

  // [begin, end) of the object or array at `path`; none when the way is not plain.
  std::optional<std::pair<std::size_t, std::size_t>> find(const std::vector<std::string_view>& path) {
    std::size_t at = skipSpace(0);
    for (std::size_t level = 0; level < path.size(); ++level) {
      if (at >= text_.size() || text_[at] != '{') return std::nullopt;
      auto member = memberValue(at, path[level]);
      if (!member) return std::nullopt;
      at = member->first;
      if (level + 1 == path.size()) {
        if (text_[at] != '{' && text_[at] != '[') return std::nullopt;
        return member;
      }
    }
    return std::nullopt;
  }

 private:
  std::size_t skipSpace(std::size_t at) const {
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' || text_[at] == '\r')) ++at;
    return at;
  }
  // Past the string that starts at `at` (its opening quote).
  std::size_t stringEnd(std::size_t at) const {
    for (++at; at < text_.size(); ++at) {
      if (text_[at] == '\\') {
        ++at;
      } else if (text_[at] == '"') {
        return at + 1;
      }
    }
    return text_.size();
  }
  // Past the value that starts at `at`.
  std::size_t valueEnd(std::size_t at) const {
    const char first = text_[at];
    if (first == '"') return stringEnd(at);
    if (first != '{' && first != '[') {
      while (at < text_.size() && std::string_view(",}] \t\n\r").find(text_[at]) == std::string_view::npos) ++at;
      return at;
    }
    std::size_t depth = 0;
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == '"') {
        at = stringEnd(at);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return at + 1;
      ++at;
    }
    return text_.size();
  }
  // The value of the one member named `name` of the object at `at`; none when it has
  // none, has it twice, or has a key written with escapes (which may spell any name).
  std::optional<std::pair<std::size_t, std::size_t>> memberValue(std::size_t at, std::string_view name) const {
    std::optional<std::pair<std::size_t, std::size_t>> found;
    at = skipSpace(at + 1);
    while (at < text_.size() && text_[at] == '"') {
      const std::size_t keyEnd = stringEnd(at);
      const std::string_view key = text_.substr(at + 1, keyEnd - at - 2);
      if (key.find('\\') != std::string_view::npos) return std::nullopt;
      const std::size_t value = skipSpace(skipSpace(keyEnd) + 1);  // past the colon
      const std::size_t end = valueEnd(value);
      if (key == name) {
        if (found) return std::nullopt;
        found = std::pair{value, end};
      }
      at = skipSpace(end);
      if (at < text_.size() && text_[at] == ',') at = skipSpace(at + 1);
    }
    return found;
  }

  std::string_view text_;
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

  FastReader(std::string_view text, TreeWithTopLevelKeys& tree, const RawPart& raw)
      : text_(text), tree_(tree), raw_(raw) {}

  bool read() {
    // Empty is a fault, for the library to word (and the text of an empty body may have
    // no bytes behind it at all, which the parser would still copy from). A huge text is
    // left to the library too: the parser's working memory is several times the text's
    // size, which a page sending 64 MB messages would otherwise drive up to gigabytes.
    if (text_.empty() || text_.size() > kLargestText) return false;
    simdjson::dom::element root;
    if (parser().parse(text_.data(), text_.size()).get(root) != simdjson::SUCCESS) return false;
    if (!raw_.path.empty() && text_.size() > raw_.from) rawSpan_ = PathScan(text_).find(raw_.path);
    return feed(root, 0, true);
  }

 private:
  // The parser's working memory is several times the text's size, and each fresh page of
  // it costs a fault when first written: for a 1 MB request on this kind of virtual
  // machine, more than the parse itself. A run of large texts on one thread (a page
  // sending megabyte events) reuses one parser; any other text lets it go, so that
  // what it holds (at most a few times kKeptUpTo) never outlives the run.
  simdjson::dom::parser& parser() {
    static constexpr std::size_t kKeptFrom = 64 * 1024;
    static constexpr std::size_t kKeptUpTo = 2 * 1024 * 1024;
    thread_local std::unique_ptr<simdjson::dom::parser> kept;
    if (text_.size() < kKeptFrom || text_.size() > kKeptUpTo) {
      kept.reset();
      own_ = std::make_unique<simdjson::dom::parser>();
      return *own_;
    }
    if (!kept) kept = std::make_unique<simdjson::dom::parser>();
    return *kept;
  }

  // `onPath`: the keys that led here are the raw part's path so far, `depth` of them.
  bool feed(simdjson::dom::element element, std::size_t depth, bool onPath) {
    using simdjson::dom::element_type;
    switch (element.type()) {
      case element_type::ARRAY:
        if (!tree_.start_array(0)) return false;
        for (simdjson::dom::element item : simdjson::dom::array(element)) {
          if (!feed(item, depth + 1, false)) return false;
        }
        return tree_.end_array();
      case element_type::OBJECT:
        if (!tree_.start_object(0)) return false;
        for (simdjson::dom::key_value_pair member : simdjson::dom::object(element)) {
          Value::string_t name(member.key);
          const bool next = onPath && depth < raw_.path.size() && member.key == raw_.path[depth];
          if (!tree_.key(name)) return false;
          if (next && rawSpan_ && depth + 1 == raw_.path.size()) {
            if (!placeRaw()) return false;
          } else if (!feed(member.value, depth + 1, next)) {
            return false;
          }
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

  // The part's own text, without the whitespace between its tokens.
  bool placeRaw() {
    const auto [begin, end] = *rawSpan_;
    std::vector<std::uint8_t> bytes(end - begin);
    std::size_t length = 0;
    if (simdjson::minify(text_.data() + begin, end - begin, reinterpret_cast<char*>(bytes.data()), length) !=
        simdjson::SUCCESS) {
      return false;
    }
    bytes.resize(length);
    return tree_.raw(Value::binary(std::move(bytes), kRawSubtype));
  }

  bool mayHoldNegativeZero() {
    if (!negativeZero_) negativeZero_ = text_.find("-0") != std::string_view::npos;
    return *negativeZero_;
  }

  std::string_view text_;
  TreeWithTopLevelKeys& tree_;
  const RawPart& raw_;
  std::unique_ptr<simdjson::dom::parser> own_;  // the parser of a text that is not in a run
  std::optional<std::pair<std::size_t, std::size_t>> rawSpan_;
  Value::string_t noText_;
  std::optional<bool> negativeZero_;
};

}  // namespace

Result<Parsed> parse(std::string_view text, const RawPart& raw) {
  Parsed parsed;
  {
    TreeWithTopLevelKeys tree(parsed.value);
    if (FastReader(text, tree, raw).read()) {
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

bool isRaw(const Value& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kRawSubtype;
}

std::string_view rawText(const Value& value) {
  const auto& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string dump(const Value& value) {
  if (isRaw(value)) return std::string(rawText(value));
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

void dumpTo(std::string& out, const Value& value) {
  if (isRaw(value)) {
    out.append(rawText(value));
    return;
  }
  // What Value::dump does, with `out` as the output.
  nlohmann::detail::serializer<Value> serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                                 Value::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
}

}  // namespace kestav::json
