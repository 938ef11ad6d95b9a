#include "platform/web_view_policy.hpp"

#include <algorithm>
#include <optional>

#include "support/ascii.hpp"

namespace kestav::platform {
namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) before the first ":".
std::optional<std::string> schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(url[0])) return std::nullopt;
  std::string scheme;
  for (const char c : url.substr(0, colon)) {
    if (!isAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += ascii::lower(c);
  }
  return scheme;
}

}  // namespace

bool WebViewPolicy::allowsNavigation(std::string_view url) const {
  const auto scheme = schemeOf(url);
  return !scheme || std::ranges::find(documentSchemes, *scheme) != documentSchemes.end();
}

}  // namespace kestav::platform
