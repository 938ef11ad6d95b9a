// What the core hands every backend for a window: the settings carried over whole,
// position and size limits only as pairs.
#include <gtest/gtest.h>

#include "app/attributes_from_settings.hpp"
#include "settings/settings.hpp"

namespace kestav::test {
namespace {

TEST(WindowAttributes, TheProductsWindow) {
  const auto settings = makeSettings();
  ASSERT_TRUE(settings);
  const auto a = app::windowAttributes(settings->mainWindow);
  EXPECT_EQ(a.title, "KESTAV管理端");
  EXPECT_EQ(a.innerSize, (platform::LogicalSize{1440, 900}));
  EXPECT_FALSE(a.position || a.minInnerSize || a.maxInnerSize || a.theme || a.userAgent);
  EXPECT_TRUE(a.centred && a.resizable && a.visible && a.focused && a.decorated && a.fileDrops);
  EXPECT_FALSE(a.fullscreen || a.maximized || a.alwaysOnTop || a.contentProtected || a.skipTaskbar || a.transparent);
}

TEST(WindowAttributes, PairsOnly) {
  WindowSettings settings;
  settings.x = 10;
  settings.minWidth = 300;
  settings.maxHeight = 700;
  auto a = app::windowAttributes(settings);
  EXPECT_FALSE(a.position || a.minInnerSize || a.maxInnerSize);
  settings.y = 20;
  settings.minHeight = 200;
  settings.maxWidth = 900;
  settings.theme = Theme::Dark;
  settings.contentProtected = true;
  a = app::windowAttributes(settings);
  EXPECT_EQ(a.position, (platform::LogicalPosition{10, 20}));
  EXPECT_EQ(a.minInnerSize, (platform::LogicalSize{300, 200}));
  EXPECT_EQ(a.maxInnerSize, (platform::LogicalSize{900, 700}));
  EXPECT_EQ(a.theme, Theme::Dark);
  EXPECT_TRUE(a.contentProtected);
}

}  // namespace
}  // namespace kestav::test
