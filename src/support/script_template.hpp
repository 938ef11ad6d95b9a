#pragma once
// The one way values get into page scripts: every value is encoded as a script
// literal, so no text from a page or a setting can change what a script does. It lives
// here so that the bridge and the platform backends fill their scripts the same way.
//
// Templates name their holes `__TEMPLATE_<name>__`; fill() replaces each with the
// literal of the slot of that name and leaves unknown names untouched. A guard around a
// script the shell built has one more hole, filled by wrap() with that script.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace kestav::script {

// JSON text of `value` that evaluates to the same value as a script expression:
// invalid UTF-8 is replaced by U+FFFD, U+2028 and U+2029 are escaped, and "</"
// becomes "<\/" so the text is also safe inside an HTML script element.
std::string jsonLiteral(const json::Value& value);

// `text` as a single-quoted script string literal.
std::string singleQuoted(std::string_view text);

// Answers above this size that are objects or arrays are parsed as data by the page.
inline constexpr std::size_t kAnswerLiteralLimit = 10240;
// Longest JSON.parse expression handed to the engine; beyond it the plain literal is used.
inline constexpr std::size_t kAnswerParseExpressionLimit = 1073741821;

// An answer value as the page receives it: jsonLiteral(value), or for a large object
// or array `JSON.parse('...')` of that text with backslashes and single quotes escaped.
std::string answerExpression(const json::Value& value);
// The same, appended to `out`: a large answer is written once, not copied over.
void appendAnswerExpression(std::string& out, const json::Value& value);

// A value for one hole of a template. It borrows its name and value, like a
// string_view: make it inside the fill() call it is for. Values are written
// straight into the script, so a large answer or payload is encoded once.
class Slot {
 public:
  std::string_view name() const { return name_; }
  void appendTo(std::string& out) const;

 private:
  enum class Kind { Literal, Json, Answer };
  Slot(std::string_view name, Kind kind, const json::Value* value, std::string literal = {})
      : name_(name), kind_(kind), value_(value), literal_(std::move(literal)) {}
  friend Slot jsonSlot(std::string_view, const json::Value&);
  friend Slot quotedSlot(std::string_view, std::string_view);
  friend Slot answerSlot(std::string_view, const json::Value&);

  std::string_view name_;
  Kind kind_;
  const json::Value* value_;
  std::string literal_;
};

Slot jsonSlot(std::string_view name, const json::Value& value);
Slot quotedSlot(std::string_view name, std::string_view text);
Slot answerSlot(std::string_view name, const json::Value& value);

std::string fill(std::string_view templateText, std::initializer_list<Slot> slots);

// The hole of `wrap()` templates for the script they guard.
inline constexpr std::string_view kScriptHole = "__TEMPLATE_script__";

// `script`, a script the shell built (never a value), put in the place of the hole
// `__TEMPLATE_script__` of `templateText`, whose other holes are filled from `slots`.
// Wrapped in place: a large answer is not copied into a second string. A template
// without the hole gives its own text alone, so the script never runs unguarded.
std::string wrap(std::string_view templateText, std::initializer_list<Slot> slots, std::string script);

}  // namespace kestav::script
