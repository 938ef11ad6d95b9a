// Who started a top-level navigation, read from what the engine recorded on its request,
// and which ones may replace the window's document.
#include "window/navigation_rule.hpp"

#include <gtest/gtest.h>

namespace kestav::window {
namespace {

constexpr const char* kConsole = "https://console.invalid/admin/";

TEST(NavigationStarter, ReadFromTheEnginesRecord) {
  struct Case {
    const char* what;
    platform::TopLevelNavigation navigation;
    NavigationStarter starter;
  };
  using enum NavigationStarter;
  const Case cases[] = {
      {"the user or the shell", {"https://elsewhere.invalid/", "none", "", kConsole}, Window},
      {"the console, to its own origin", {"https://console.invalid/export", "same-origin", kConsole, kConsole}, Window},
      {"the console, to another site",
       {"https://sso.invalid/", "cross-site", "https://console.invalid/", kConsole},
       Window},
      {"the console without a referrer, to its own origin",
       {"https://console.invalid/x", "same-origin", "", kConsole},
       Window},
      {"a frame of its site, to the console's export",
       {"https://console.invalid/export", "same-site", "https://widget.console.invalid/", kConsole},
       OtherDocument},
      {"a frame without a referrer, to the console's own origin",
       {"https://console.invalid/export", "same-site", "", kConsole},
       OtherDocument},
      {"a frame without a referrer, to its own origin",
       {"https://console.invalid:8443/look-alike", "same-origin", "", kConsole},
       OtherDocument},
      {"a frame, to another site",
       {"https://look-alike.invalid/", "cross-site", "https://ads.invalid/", kConsole},
       OtherDocument},
      // Without a referrer to a third origin, a frame cannot be told from the document itself.
      {"no referrer, to a third origin", {"https://look-alike.invalid/", "cross-site", "", kConsole}, Unknown},
      {"before the first document", {"https://console.invalid/admin/", "same-origin", "", ""}, Unknown},
      {"a document without an origin of its own",
       {"https://console.invalid/admin/", "cross-site", "", "about:blank"},
       Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(navigationStarter(c.navigation), c.starter) << c.what;
}

TEST(TopLevelNavigationAllowed, RefusedOnlyWhenAnotherOriginsDocumentStartedIt) {
  EXPECT_TRUE(topLevelNavigationAllowed({"https://sso.invalid/", "cross-site", "https://console.invalid/", kConsole}));
  EXPECT_TRUE(topLevelNavigationAllowed({"https://look-alike.invalid/", "cross-site", "", kConsole}));
  EXPECT_FALSE(
      topLevelNavigationAllowed({"https://look-alike.invalid/", "cross-site", "https://ads.invalid/", kConsole}));
}

}  // namespace
}  // namespace kestav::window
