// The event name and window label rule (Unicode letters and digits, "-", "/", ":", "_").
//
// Input: any bytes; the first byte also picks a split point.
//
// Properties: an accepted name is valid UTF-8 and holds no ASCII character but the
// allowed ones (so nothing that could end a string literal or a script); for ASCII
// text the rule is exactly that; and the rule is per character: a valid UTF-8 text
// split at a character boundary is accepted exactly when both halves are.
#include "bridge/event_name_rule.hpp"
#include "fuzz_support.hpp"
#include "support/url.hpp"

namespace {

bool allowedAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestav::bridge::isValidEventName;
  using kestav::fuzz::require;
  const auto text = kestav::fuzz::asText(data, size);
  const bool valid = isValidEventName(text);

  bool ascii = true;
  bool onlyAllowedAscii = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      ascii = false;
    } else if (!allowedAscii(byte)) {
      onlyAllowedAscii = false;
    }
  }
  const bool validUtf8 = kestav::toValidUtf8(text) == text;
  if (valid) {
    require(validUtf8, "a name with invalid UTF-8 was accepted");
    require(onlyAllowedAscii, "a name with a forbidden ASCII character was accepted");
  }
  if (ascii) require(valid == onlyAllowedAscii, "the rule differs from the allowed ASCII characters");

  if (validUtf8 && !text.empty()) {
    std::size_t cut = data[0] % (text.size() + 1);
    while (cut < text.size() && isContinuation(text[cut])) ++cut;
    const bool halves = isValidEventName(text.substr(0, cut)) && isValidEventName(text.substr(cut));
    require(valid == halves, "the rule does not hold per character at byte " + std::to_string(cut));
  }
  return 0;
}
