// What the core decides for every backend's web view: which navigations may replace
// the console, how a posted text is read, and what the window's reserved texts do.
#include <gtest/gtest.h>

#include "app/policy_from_settings.hpp"
#include "app/window_controller.hpp"
#include "bridge/bridge.hpp"
#include "support/fake_platform.hpp"
#include "window/page_message.hpp"

namespace kestav::test {
namespace {

// A well-formed document token: 32 hexadecimal digits, with both letter cases present because both
// are accepted.
constexpr std::string_view kToken = "0123456789abcdef0123456789ABCDEF";

TEST(WebViewPolicy, OnlyWebDocumentsReplaceTheConsole) {
  const auto policy = app::webViewPolicy(WindowSettings{});
  const std::pair<const char*, bool> cases[] = {
      {"https://console.kestav.invalid/admin/", true},
      {"HTTP://example.org/", true},
      {"about:blank", true},
      {"data:text/html,x", true},
      {"blob:https://a/b", true},
      {"file:///tmp/x", true},
      {"host://localhost/x", true},
      {"mailto:someone@example.invalid", false},
      {"tel:12", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
      {"ms-settings:privacy", false},
      {"no scheme here", true},
      {"", true},
      {"1http://x", true},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(policy.allowsNavigation(url), allowed) << url;
  EXPECT_FALSE(policy.zoomControl || policy.devTools || policy.statusBar);
  EXPECT_TRUE(policy.defaultContextMenus);
  EXPECT_EQ(std::pair(policy.localScheme, policy.localSchemeStatus), std::pair(std::string("host"), 404));
}

TEST(WebViewPolicy, BrowserArgumentsDefaultOnlyWhenNoneAreSet) {
  WindowSettings settings;
  EXPECT_EQ(app::webViewPolicy(settings).browserArguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  settings.additionalBrowserArgs = "";
  EXPECT_EQ(app::webViewPolicy(settings).browserArguments, "");
}

// The token is a fixed-length prefix with no separator, so everything after its 32 characters is
// the text. Address and origin are passed through unchanged.
TEST(PageMessage, StartsWithTheDocumentsToken) {
  const std::string body = std::string(kToken) + "{\"cmd\":1}";  // the message's text borrows it
  const auto message = window::readPageMessage("https://a/", "https://a", body);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->documentToken, kToken);
  EXPECT_EQ(message->text, "{\"cmd\":1}");
  EXPECT_EQ(message->documentUrl, "https://a/");
  EXPECT_EQ(message->documentOrigin, "https://a");
  EXPECT_TRUE(window::readPageMessage("u", "o", kToken));  // an empty text
  // Three ways to miss the token: 31 characters are too few, a final "g" is not a hexadecimal
  // digit, and the last text is long enough but begins with quotes and brackets.
  EXPECT_FALSE(window::readPageMessage("u", "o", kToken.substr(1)));
  EXPECT_FALSE(window::readPageMessage("u", "o", "0123456789abcdef0123456789abcdeg{}"));
  EXPECT_FALSE(window::readPageMessage("u", "o", "\")) { alert(1) } if ((\"0123456789abcd"));
}

class WindowContract : public ::testing::Test {
 protected:
  WindowContract() : page(host.addWindow("main")) {}
  window::LiveWindow& live() { return *host.findWindow("main"); }

  FakeAppServices host;
  FakeWindow& page;
  bridge::Bridge bridge{host};
  app::WindowController controller{live(), bridge, host.settings().appOrigin,
                                   app::webViewPolicy(host.settings().mainWindow), [] {}};
};

TEST_F(WindowContract, ReservedTextsBelongToTheWindow) {
  const std::string console = host.settings().consolePageUrl().text();
  const std::string origin = host.settings().appOrigin.origin();
  controller.messageReceived(console, origin, std::string(kToken) + "__WEBVIEW_MOUSE_MOVE__", host.newReply());
  controller.messageReceived(console, origin, std::string(kToken) + "__WEBVIEW_LEFT_MOUSE_DOWN__", nullptr);
  controller.messageReceived(console, origin, "{\"cmd\":\"greet\",\"name\":\"no token\",\"callback\":1,\"error\":2}",
                             host.newReply());
  EXPECT_TRUE(page.evaluations.empty()) << page.scripts().front();
  EXPECT_FALSE(page.destroyed);
  // Another origin's page may close its own window too.
  controller.messageReceived("https://elsewhere.invalid/", "https://elsewhere.invalid",
                             std::string(kToken) + "__WEBVIEW_CLOSE__", nullptr);
  EXPECT_TRUE(page.destroyed);
  // Nothing was sent back for them; the replies were let go at once.
  EXPECT_TRUE(host.replies.sent.empty());
  EXPECT_EQ(host.replies.released, 2);
  const std::string greet = std::string(kToken) + "{\"cmd\":\"greet\",\"name\":\"x\",\"callback\":1,\"error\":2}";
  // Without a reply the answer is a script for the document; with one it goes back there.
  controller.messageReceived(console, origin, greet, nullptr);
  ASSERT_EQ(page.evaluations.size(), 1u);
  EXPECT_EQ(page.evaluations[0].documentToken, std::string(kToken));
  controller.messageReceived(console, origin, greet, host.newReply());
  EXPECT_EQ(page.evaluations.size(), 1u);
  ASSERT_EQ(host.replies.sent.size(), 1u);
  EXPECT_TRUE(host.replies.sent[0].starts_with("1 \"Hello, x!")) << host.replies.sent[0];
}

}  // namespace
}  // namespace kestav::test
