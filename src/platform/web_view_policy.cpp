#include "platform/web_view_policy.hpp"

#include <algorithm>
#include <optional>

#include "support/ascii.hpp"
#include "support/uri_reference.hpp"

namespace kestav::platform {
namespace {

// What comes before the first ":", in lower case, when it is a scheme.
std::optional<std::string> schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || schemeFault(url.substr(0, colon)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string scheme(url.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), ascii::lower);
  return scheme;
}

}  // namespace

bool WebViewPolicy::allowsNavigation(std::string_view url) const {
  const auto scheme = schemeOf(url);
  return !scheme || std::ranges::find(documentSchemes, *scheme) != documentSchemes.end();
}

}  // namespace kestav::platform
