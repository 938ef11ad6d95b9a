#include "window/navigation_rule.hpp"

#include "support/url.hpp"

namespace kestav::window {
namespace {

// Empty where the URL has no origin of its own to compare (not http or https).
std::string originOf(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return {};
  return parsed->origin();
}

}  // namespace

NavigationStarter navigationStarter(const platform::TopLevelNavigation& navigation) {
  if (navigation.fetchSite == "none") return NavigationStarter::Window;
  const std::string window = originOf(navigation.windowDocumentUrl);
  if (window.empty()) return NavigationStarter::Unknown;
  if (!navigation.referrer.empty()) {
    return originOf(navigation.referrer) == window ? NavigationStarter::Window : NavigationStarter::OtherDocument;
  }
  const bool toWindowOrigin = originOf(navigation.requestUrl) == window;
  if (navigation.fetchSite == "same-origin") {
    return toWindowOrigin ? NavigationStarter::Window : NavigationStarter::OtherDocument;
  }
  // Same-site or cross-site to the window document's own origin: the starter was not of it.
  if (toWindowOrigin && (navigation.fetchSite == "same-site" || navigation.fetchSite == "cross-site")) {
    return NavigationStarter::OtherDocument;
  }
  return NavigationStarter::Unknown;
}

bool topLevelNavigationAllowed(const platform::TopLevelNavigation& navigation) {
  return navigationStarter(navigation) != NavigationStarter::OtherDocument;
}

}  // namespace kestav::window
