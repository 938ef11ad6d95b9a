#include "window/page_message.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace kestav::window {

std::optional<PageMessage> readPageMessage(std::string_view documentUrl, std::string_view documentOrigin,
                                           std::string_view body) {
  if (body.size() < kDocumentTokenLength) return std::nullopt;
  const auto token = body.substr(0, kDocumentTokenLength);
  // The token goes back into scripts: anything but hex digits is not ours.
  if (!std::ranges::all_of(token, ascii::isHexDigit)) return std::nullopt;
  return PageMessage{body.substr(kDocumentTokenLength), std::string(documentUrl), std::string(token),
                     std::string(documentOrigin)};
}

}  // namespace kestav::window
