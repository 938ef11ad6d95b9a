#include "platform/win32/message_channel.hpp"

#include <sodium.h>

#include "message-channel.js.hpp"
#include "support/script_template.hpp"

namespace kestav::platform::win32 {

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

std::optional<ChannelText> readChannelText(std::string_view text, std::string_view secret) {
  // "<secret><kind>\n<origin>\n<body>", kind 'd' (the document announces itself) or 'm'.
  if (secret.empty() || text.size() < secret.size() + 2) return std::nullopt;
  unsigned char differences = 0;  // the whole secret compared, whatever differs first
  for (std::size_t i = 0; i < secret.size(); ++i) differences |= static_cast<unsigned char>(text[i] ^ secret[i]);
  if (differences != 0 || text[secret.size() + 1] != '\n') return std::nullopt;
  const char kind = text[secret.size()];
  if (kind != 'd' && kind != 'm') return std::nullopt;
  text.remove_prefix(secret.size() + 2);
  const auto originEnd = text.find('\n');
  if (originEnd == std::string_view::npos) return std::nullopt;
  return ChannelText{kind == 'd' ? ChannelText::Kind::Announcement : ChannelText::Kind::Message,
                     text.substr(0, originEnd), text.substr(originEnd + 1)};
}

}  // namespace kestav::platform::win32
