#include "support/script_template.hpp"

#include <algorithm>

#include "support/url.hpp"

namespace kestav::script {
namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
constexpr std::string_view kOpen = "__TEMPLATE_";
constexpr std::string_view kClose = "__";

// Escapes what JSON (or a string literal) may carry raw but a script or an HTML
// parser would read differently. The input is valid UTF-8. Large answers and event
// payloads pass through here, so unchanged runs are copied whole.
void appendScriptSafe(std::string& out, std::string_view text) {
  // Every sequence to escape starts with one of these bytes; each is looked for again
  // only once passed, so a text full of one of them stays linear.
  std::size_t nextOpen = text.find('<');
  std::size_t nextSeparator = text.find(kLineSeparator.front());
  std::size_t copied = 0;
  while (true) {
    const std::size_t at = std::min(nextOpen, nextSeparator);
    if (at == std::string_view::npos) break;
    const std::string_view rest = text.substr(at);
    std::string_view replacement;
    std::size_t length = 1;
    if (rest.starts_with(kLineSeparator)) {
      replacement = "\\u2028";
      length = kLineSeparator.size();
    } else if (rest.starts_with(kParagraphSeparator)) {
      replacement = "\\u2029";
      length = kParagraphSeparator.size();
    } else if (rest.starts_with("</")) {
      replacement = "<\\/";
      length = 2;
    }
    if (!replacement.empty()) {
      out.append(text.substr(copied, at - copied));
      out.append(replacement);
      copied = at + length;
    }
    const std::size_t after = at + length;
    if (nextOpen < after) nextOpen = text.find('<', after);
    if (nextSeparator < after) nextSeparator = text.find(kLineSeparator.front(), after);
  }
  out.append(text.substr(copied));
}

// jsonLiteral(value) appended to `out`. Written in place; the rare text that needs
// escapes is rewritten.
void appendJsonLiteral(std::string& out, const json::Value& value) {
  // json::dump replaces invalid UTF-8 and escapes control characters (NUL included).
  const std::size_t start = out.size();
  json::dumpTo(out, value);
  const std::string_view written = std::string_view(out).substr(start);
  if (written.find('<') == std::string_view::npos && written.find(kLineSeparator.front()) == std::string_view::npos) {
    return;
  }
  const std::string text(written);
  out.resize(start);
  appendScriptSafe(out, text);
}

}  // namespace

void appendAnswerExpression(std::string& out, const json::Value& value) {
  const std::size_t start = out.size();
  appendJsonLiteral(out, value);
  // The limits and the quoting apply to the script-safe text.
  const std::size_t length = out.size() - start;
  if (length <= kAnswerLiteralLimit || (out[start] != '{' && out[start] != '[')) return;
  const auto needsEscape = [](char c) { return c == '\\' || c == '\''; };
  const auto quotes =
      static_cast<std::size_t>(std::count_if(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), needsEscape));
  constexpr std::string_view kOpenParse = "JSON.parse('";
  constexpr std::string_view kCloseParse = "')";
  const std::size_t expressionSize = kOpenParse.size() + length + quotes + kCloseParse.size();
  if (expressionSize > kAnswerParseExpressionLimit) return;
  // Engines parse data faster than the same data as script. Rewritten in place from the
  // back, where every byte moves right of where it was read.
  out.resize(start + expressionSize);
  char* text = out.data() + start;
  std::size_t to = expressionSize - kCloseParse.size();
  kCloseParse.copy(text + to, kCloseParse.size());
  for (std::size_t from = length; from-- > 0;) {
    const char c = text[from];
    text[--to] = c;
    if (needsEscape(c)) text[--to] = '\\';
  }
  kOpenParse.copy(text, kOpenParse.size());
}

std::string jsonLiteral(const json::Value& value) {
  std::string out;
  appendJsonLiteral(out, value);
  return out;
}

std::string singleQuoted(std::string_view text) {
  const std::string valid = toValidUtf8(text);
  std::string escaped;
  escaped.reserve(valid.size() + 2);
  for (char c : valid) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      escaped.push_back('\\');
      escaped.push_back(c);
    } else if (byte < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      escaped += "\\u00";
      escaped.push_back(hex[byte >> 4]);
      escaped.push_back(hex[byte & 15]);
    } else {
      escaped.push_back(c);
    }
  }
  std::string out = "'";
  appendScriptSafe(out, escaped);
  out.push_back('\'');
  return out;
}

std::string answerExpression(const json::Value& value) {
  std::string out;
  appendAnswerExpression(out, value);
  return out;
}

void Slot::appendTo(std::string& out) const {
  switch (kind_) {
    case Kind::Literal: out.append(literal_); return;
    case Kind::Json: appendJsonLiteral(out, *value_); return;
    case Kind::Answer: appendAnswerExpression(out, *value_); return;
  }
}

Slot jsonSlot(std::string_view name, const json::Value& value) { return {name, Slot::Kind::Json, &value}; }
Slot quotedSlot(std::string_view name, std::string_view text) {
  return {name, Slot::Kind::Literal, nullptr, singleQuoted(text)};
}
Slot answerSlot(std::string_view name, const json::Value& value) { return {name, Slot::Kind::Answer, &value}; }

std::string fill(std::string_view templateText, std::initializer_list<Slot> slots) {
  std::string out;
  out.reserve(templateText.size() + 64);
  std::size_t pos = 0;
  while (pos < templateText.size()) {
    const auto open = templateText.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    const auto nameStart = open + kOpen.size();
    const auto close = templateText.find(kClose, nameStart);
    if (close == std::string_view::npos) break;
    const auto name = templateText.substr(nameStart, close - nameStart);
    const Slot* match = nullptr;
    for (const auto& slot : slots) {
      if (slot.name() == name) match = &slot;
    }
    out.append(templateText.substr(pos, open - pos));
    if (match) {
      match->appendTo(out);
    } else {
      out.append(templateText.substr(open, close + kClose.size() - open));
    }
    pos = close + kClose.size();
  }
  out.append(templateText.substr(pos));
  return out;
}

std::string wrap(std::string_view templateText, std::initializer_list<Slot> slots, std::string script) {
  const auto hole = templateText.find(kScriptHole);
  if (hole == std::string_view::npos) return fill(templateText, slots);
  // Each side filled on its own: a value that spells the hole cannot move the script.
  script.insert(0, fill(templateText.substr(0, hole), slots));
  script.append(fill(templateText.substr(hole + kScriptHole.size()), slots));
  return script;
}

}  // namespace kestav::script
