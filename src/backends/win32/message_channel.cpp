#include "backends/win32/message_channel.hpp"

#include <sodium.h>

#include <algorithm>

#include "message-channel.js.hpp"
#include "support/script_template.hpp"

namespace kestav::platform::win32 {
namespace {

// Hex digits of a document's key, as the script draws it.
constexpr std::size_t kKeyLength = 32;

// Whether `text` starts with `expected`, every character compared whatever differs first.
bool startsWithSecret(std::string_view text, std::string_view expected) {
  if (expected.empty() || text.size() < expected.size()) return false;
  unsigned char differences = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) differences |= static_cast<unsigned char>(text[i] ^ expected[i]);
  return differences == 0;
}

bool isLowerHex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

const std::string& channelSecret() {
  static const std::string secret = [] {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return std::string(hex);
  }();
  return secret;
}

const std::string& messageChannelScriptWithSecret() {
  static const std::string text =
      script::fill(scripts::messageChannel, {script::quotedSlot("secret", channelSecret())});
  return text;
}

void DocumentChannel::documentStarted() {
  announced_ = false;
  key_.clear();
  origin_.clear();
}

std::optional<std::string_view> DocumentChannel::read(std::string_view text) {
  // A message: "<key>m\n<text>".
  if (announced_) {
    if (!startsWithSecret(text, key_) || text.substr(key_.size(), 2) != "m\n") return std::nullopt;
    return text.substr(key_.size() + 2);
  }
  // The announcement, once per document: "<secret>d\n<origin>\n<key>".
  if (!startsWithSecret(text, secret_) || text.substr(secret_.size(), 2) != "d\n") return std::nullopt;
  text.remove_prefix(secret_.size() + 2);
  const auto originEnd = text.find('\n');
  if (originEnd == std::string_view::npos) return std::nullopt;
  const std::string_view key = text.substr(originEnd + 1);
  if (key.size() != kKeyLength || !isLowerHex(key)) return std::nullopt;
  announced_ = true;
  key_ = key;
  origin_ = text.substr(0, originEnd);
  return std::nullopt;
}

}  // namespace kestav::platform::win32
