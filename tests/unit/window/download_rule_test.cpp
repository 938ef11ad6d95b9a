// Downloads and sign-in prompts: who may start one.
#include "window/download_rule.hpp"

#include <gtest/gtest.h>

namespace kestav::window {
namespace {

// The address both rules compare against. Only its origin matters to the cases below, which use
// other paths such as /admin/ freely.
const Url kApp = *Url::parse("https://console.invalid/");

TEST(DownloadAllowed, OnlyTheConsolesOwnTopLevelDocument) {
  struct Case {
    const char* what;
    platform::DownloadSource source;
    bool allowed;
  };
  const Case cases[] = {
      {"the console", {false, "https://console.invalid/admin/", "https://console.invalid", {}}, true},
      {"a frame's own load", {true, "https://console.invalid/admin/", "https://console.invalid", {}}, false},
      {"another origin", {false, "https://files.invalid/", "https://console.invalid", {}}, false},
      {"a document its server sandboxes", {false, "https://console.invalid/admin/", "null", {}}, false},
      {"a top-level document of another origin",
       {false, "https://console.invalid/x", "https://files.invalid", {}},
       false},
      {"another port", {false, "https://console.invalid:8443/", "https://console.invalid", {}}, false},
      {"not told yet", {false, "", "", {}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(downloadAllowed(kApp, c.source), c.allowed) << c.what;
}

TEST(DownloadAllowed, ATopLevelAttachmentOnlyWhenTheWindowsDocumentStartedIt) {
  const auto source = [](const char* fetchSite, const char* referrer) {
    return platform::DownloadSource{false, "https://console.invalid/admin/", "https://console.invalid",
                                    platform::TopLevelNavigation{"https://console.invalid/export", fetchSite, referrer,
                                                                 "https://console.invalid/admin/"}};
  };
  EXPECT_TRUE(downloadAllowed(kApp, source("same-origin", "https://console.invalid/admin/")));
  EXPECT_TRUE(downloadAllowed(kApp, source("same-origin", "")));
  EXPECT_TRUE(downloadAllowed(kApp, source("none", "")));
  EXPECT_FALSE(downloadAllowed(kApp, source("same-site", "https://widget.console.invalid/")));
  EXPECT_FALSE(downloadAllowed(kApp, source("cross-site", "")));
  // Not told enough: a console that sends no referrer to another origin saves nothing there.
  auto elsewhere = source("cross-site", "");
  elsewhere.navigation->requestUrl = "https://files.invalid/export";
  EXPECT_FALSE(downloadAllowed(kApp, elsewhere));
}

// The first flag has the opposite sense to the one in DownloadSource: here true marks the
// top-level document's load and is required.
TEST(SignInAllowed, OnlyTheLoadOfTheConsolesTopLevelDocument) {
  struct Case {
    const char* what;
    platform::SignInChallenge challenge;
    bool allowed;
  };
  // The third value is the server asking and the last one marks a proxy. A proxy row carries no
  // server origin, so the decision rests on the document's address: allowed for the console,
  // refused for files.invalid.
  const Case cases[] = {
      {"the console", {true, "https://console.invalid/admin/", "https://console.invalid", false}, true},
      {"a proxy, for the console", {true, "https://console.invalid/admin/", "", true}, true},
      {"a frame or a request of a loaded document",
       {false, "https://console.invalid/admin/", "https://console.invalid", false},
       false},
      {"another server", {true, "https://console.invalid/admin/", "https://files.invalid", false}, false},
      {"a top-level document of another origin",
       {true, "https://files.invalid/", "https://files.invalid", false},
       false},
      {"a proxy, for another origin", {true, "https://files.invalid/", "", true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(signInAllowed(kApp, c.challenge), c.allowed) << c.what;
}

}  // namespace
}  // namespace kestav::window
