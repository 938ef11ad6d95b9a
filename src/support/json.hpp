#pragma once
// JSON values and the reader's failure descriptions.
//
// Texts follow the usual wording of a typed JSON reader, because they reach the page
// and the update server's operators verbatim:
//   missing field `name`
//   duplicate field `name`
//   invalid type: integer `5`, expected a string
//   unknown variant `x`, expected `a` or `b`   /   ..., expected one of `a`, `b`, `c`

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kestav::json {

// Field order matters on the wire (requests, status events), so objects keep it.
using Value = nlohmann::ordered_json;

struct Parsed {
  Value value;
  // Keys that occur more than once in the top-level object, in order of their repetition.
  std::vector<std::string> duplicateTopLevelKeys;
};

// Arrays and objects nest at most this deep in a parsed value.
inline constexpr std::size_t kMaxDepth = 128;

// A part of a text that is only passed on may stay text: the reader has checked it, and
// building its tree and writing it out again would be most of the work for a large one.
// `path` names members from the top-level object down; an object or array found there
// becomes a raw value (rawText) when the whole text is longer than `from` bytes and the
// way there is plain (no key on it written with escapes, none twice). Otherwise, and for
// texts the fast reader does not take, the part is a tree like the rest.
struct RawPart {
  std::vector<std::string_view> path;
  std::size_t from = 0;
};

// Parses one JSON text. The failure text names the fault and ends with
// " at line L column C" (1-based, columns counted in bytes); deeper nesting than
// kMaxDepth is the fault "recursion limit exceeded".
Result<Parsed> parse(std::string_view text, const RawPart& raw = {});

// Whether `value` is such a raw part, and its JSON text (without whitespace between
// tokens; strings, numbers and the order of members as the text had them). dump() and
// dumpTo() write a raw value as that text; it is meant to be passed on, not read.
bool isRaw(const Value& value);
std::string_view rawText(const Value& value);

// " at line L column C" for the character at 1-based position `byte` of `text`
// (past the end: the column after its last character).
std::string position(std::string_view text, std::size_t byte);

// How a found value is named in "invalid type" texts: `integer \`5\``, `string "x"`, `null`, `map`, ...
std::string describe(const Value& found);

std::string invalidType(const Value& found, std::string_view expected);
std::string missingField(std::string_view name);
std::string duplicateField(std::string_view name);
std::string unknownVariant(std::string_view name, std::initializer_list<std::string_view> expected);
std::string unknownVariant(std::string_view name, const std::vector<std::string_view>& expected);
// The same text as an error of kind UnknownVariant naming `name`, for callers that decide by it.
Error unknownVariantError(std::string_view name, std::initializer_list<std::string_view> expected);
Error unknownVariantError(std::string_view name, const std::vector<std::string_view>& expected);

// JSON text of `value`, with non-ASCII characters kept as UTF-8 (a raw value as its text;
// raw values inside others are not looked for).
std::string dump(const Value& value);
// The same, appended to `out`: a large value is written once, not copied over.
void dumpTo(std::string& out, const Value& value);

}  // namespace kestav::json
