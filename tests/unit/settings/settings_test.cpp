#include <gtest/gtest.h>

#include "settings/deployment.hpp"
#include "settings/settings.hpp"

namespace kestav {
namespace {

TEST(Settings, HoldTheProductValues) {
  auto built = makeSettings({"https://console.kestav.invalid/", "cHVia2V5"});
  ASSERT_TRUE(built) << built.error().text;
  const Settings& s = *built;
  EXPECT_EQ(s.productName, "KESTAV管理端");
  EXPECT_EQ(s.productName.size(), 15u);
  EXPECT_EQ(s.version.text(), "0.0.1");
  EXPECT_EQ(s.identifier, "com.kestav.dev");
  EXPECT_EQ(s.mainWindow.label, "main");
  EXPECT_EQ(s.mainWindow.title, "KESTAV管理端");
  EXPECT_EQ(s.mainWindow.width, 1440.0);
  EXPECT_EQ(s.mainWindow.height, 900.0);
  EXPECT_TRUE(s.mainWindow.center && s.mainWindow.resizable && s.mainWindow.visible && s.mainWindow.decorations);
  EXPECT_TRUE(s.mainWindow.fileDropEnabled);
  EXPECT_FALSE(s.mainWindow.theme);
  EXPECT_FALSE(s.mainWindow.userAgent);
  EXPECT_FALSE(s.mainWindow.additionalBrowserArgs);
  EXPECT_TRUE(s.injectGlobalApi);
  EXPECT_EQ(s.bridgePattern, "brownfield");
  EXPECT_EQ(kShellOpenPattern.size(), 42u);
  EXPECT_TRUE(s.updater.active && s.updater.dialog);
  EXPECT_EQ(s.updater.pubkey, "cHVia2V5");
  EXPECT_FALSE(s.updater.requireSignedVersion);  // a deployment's choice
  EXPECT_TRUE(makeSettings({.appOrigin = "https://a.invalid/", .updaterPubkey = "", .requireSignedVersion = true})
                  ->updater.requireSignedVersion);
  EXPECT_EQ(s.updater.windowsInstallMode, WindowsInstallMode::Passive);
  ASSERT_EQ(s.updater.endpoints.size(), 1u);
  // Held as a parsed URL: the placeholders' braces are stored percent-encoded.
  EXPECT_EQ(s.updater.endpoints[0].text(),
            "https://console.kestav.invalid/soft/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D");
  EXPECT_EQ(s.consolePageUrl().text(), "https://console.kestav.invalid/admin/");
}

TEST(Settings, TheDeploymentRecordCarriesTheValuesTheShellUses) {
  // A record as the build writes it, and the fields the release tool reads back from it.
  constexpr std::string_view record =
      "\n[kestav deployment record]\nappOrigin=https://a.invalid/\n"
      "updater.pubkey=cHVia2V5\nupdater.requireSignedVersion=yes\nversion=1.2.0\n"
      "[end of kestav deployment record]\n";
  static_assert(deployment::recordField(record, deployment::kPubkeyField) == "cHVia2V5");
  static_assert(deployment::recordField(record, deployment::kRequireSignedVersionField) == "yes");
  static_assert(deployment::recordField(record, deployment::kVersionField) == "1.2.0");
  static_assert(deployment::recordField(record, "updater").empty());
  EXPECT_EQ(deployment::appOrigin, "https://console.kestav.invalid/");
  EXPECT_EQ(deployment::updaterPubkey, "");
  EXPECT_FALSE(deployment::requireSignedVersion);
}

TEST(Settings, ConsolePageIsResolvedAgainstTheOrigin) {
  for (auto [origin, page] : {std::pair{"https://a.invalid", "https://a.invalid/admin/"},
                              std::pair{"http://127.0.0.1:47800/", "http://127.0.0.1:47800/admin/"},
                              std::pair{"https://a.invalid/ignored/path", "https://a.invalid/admin/"}}) {
    auto built = makeSettings({origin, ""});
    ASSERT_TRUE(built) << origin;
    EXPECT_EQ(built->consolePageUrl().text(), page);
  }
}

TEST(Settings, AnOriginThatDoesNotParseIsAnError) {
  auto built = makeSettings({"not a url", ""});
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().text.find("appOrigin"), std::string::npos);
}

TEST(Settings, TheVersionIsTheBuildsOwnAndMustParse) {
  // The product's version comes from the build (the CMake project), never a second copy.
  EXPECT_EQ(makeSettings()->version.text(), deployment::version);
  auto next = makeSettings({.appOrigin = "https://a.invalid/", .updaterPubkey = "", .version = "0.0.2-rc.1"});
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_EQ(next->version.text(), "0.0.2-rc.1");
  for (const char* broken : {"", "0.0", "v0.0.2", "0.0.2 "}) {
    auto built = makeSettings({.appOrigin = "https://a.invalid/", .updaterPubkey = "", .version = broken});
    ASSERT_FALSE(built) << broken;
    EXPECT_NE(built.error().text.find("invalid `version`"), std::string::npos) << built.error().text;
  }
}

TEST(Settings, WindowOptionsApplyOnlyAsPairs) {
  WindowSettings w;
  w.x = 10;
  w.minWidth = 100;
  w.maxHeight = 300;
  EXPECT_FALSE(w.position());
  EXPECT_FALSE(w.minSize());
  EXPECT_FALSE(w.maxSize());
  w.y = 20;
  w.minHeight = 200;
  ASSERT_TRUE(w.position());
  EXPECT_EQ(w.position()->y, 20);
  ASSERT_TRUE(w.minSize());
  EXPECT_EQ(w.minSize()->height, 200);
}

TEST(Settings, ShellOpenPatternMatchesOnlyItsTargets) {
  auto s = makeSettings({"https://a.invalid/", ""});
  ASSERT_TRUE(s);
  for (const char* accepted : {"mailto:ab", "tel:12", "https://ab", "http://ab/c", "https://日本"}) {
    EXPECT_TRUE(s->shellOpenPattern.search(accepted)) << accepted;
  }
  for (const char* refused : {"tel:1", "tel:", "mailto:a", "https://x", "https://-x", "file:///etc/passwd",
                              "javascript:alert(1)", " https://ab", "HTTPS://ab"}) {
    EXPECT_FALSE(s->shellOpenPattern.search(refused)) << refused;
  }
}

}  // namespace
}  // namespace kestav
