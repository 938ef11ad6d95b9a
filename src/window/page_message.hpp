#pragma once
// What a window's top-level document posts to the shell. The injected transport
// script prefixes every text with its document's token; the backend adds the URL
// and the origin of the document that posted it, from where the page cannot forge
// them (never from the text).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace kestav::window {

// Hex digits of the per-document token at the start of every posted text.
inline constexpr std::size_t kDocumentTokenLength = 32;

struct PageMessage {
  // Borrowed from the text the backend received, so a large request is not copied:
  // valid only while the message is being received.
  std::string_view text;
  // URL of the document that posted it (not of whatever document is current now).
  std::string documentUrl;
  // Per-document secret: the shell's scripts guarded by it run only while that same
  // document is the window's current one.
  std::string documentToken;
  // That document's real origin ("https://host:port"; "null" when opaque).
  std::string documentOrigin;
  // The way back to that document for this message's answer, where the engine has one.
  std::shared_ptr<platform::MessageReply> reply = nullptr;
};

// Splits `body` into token and text; none when it does not start with a token.
std::optional<PageMessage> readPageMessage(std::string_view documentUrl, std::string_view documentOrigin,
                                           std::string_view body);

}  // namespace kestav::window
