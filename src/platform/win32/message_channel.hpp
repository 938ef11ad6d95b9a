#pragma once
// The shell's side of the page's message channel (message-channel.js): the script
// with this process's secret in it, and the reading of what arrives, which keeps only
// texts that carry the secret. Page code never learns the secret, so a text it posts
// past the script is dropped.

#include <optional>
#include <string>
#include <string_view>

namespace kestav::platform::win32 {

// The channel script with the secret filled in; the same for every document of this run.
const std::string& messageChannelScriptWithSecret();

struct ChannelText {
  enum class Kind { Announcement, Message };
  Kind kind;
  std::string_view origin;  // the posting document's real origin
  std::string_view body;    // empty for an announcement
};

// What the channel script sent in `text`, or none when the text is not its (no or a
// wrong secret, or not of its form). `secret` is the one in the script.
std::optional<ChannelText> readChannelText(std::string_view text, std::string_view secret);

// This run's secret: 32 hexadecimal digits from the system's random source.
const std::string& channelSecret();

}  // namespace kestav::platform::win32
