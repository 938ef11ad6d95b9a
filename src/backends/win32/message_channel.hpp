#pragma once
// The shell's side of the page's message channel (message-channel.js): the script
// with this run's secret in it, and the reading of what arrives. Each top-level
// document's script announces the document once, with the secret, together with a key
// of that document's own; every later text must carry that key. Page code never learns
// either, so a text it posts past the script is dropped, and should one leak all the
// same, it dies with its document: the next document announces a key of its own, and a
// document announces itself only once, before any of its own scripts could.

#include <optional>
#include <string>
#include <string_view>

namespace kestav::platform::win32 {

// The channel script with the secret filled in; the same for every document of this run.
const std::string& messageChannelScriptWithSecret();

// This run's secret: 32 hexadecimal digits from the system's random source.
const std::string& channelSecret();

// The channel of a window's top-level document.
class DocumentChannel {
 public:
  // `secret` is the one in the script.
  explicit DocumentChannel(std::string secret) : secret_(std::move(secret)) {}

  // A new top-level document starts loading (before any of its scripts runs): what the
  // one before it announced is void, and the next announcement is the new document's.
  void documentStarted();

  // The text a message of the announced document carries; none for the announcement
  // itself and for whatever is not a text of the current document's script.
  std::optional<std::string_view> read(std::string_view text);

  // The current document's real origin, as its script announced it; empty until then.
  const std::string& origin() const { return origin_; }

 private:
  const std::string secret_;
  bool announced_ = false;
  std::string key_, origin_;
};

}  // namespace kestav::platform::win32
