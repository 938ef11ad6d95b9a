#pragma once
// One table of window attributes, (setting, value) -> what the window shows, run against
// every backend: the GTK one by gtk_parity_test.cpp under Xvfb with a window manager,
// the Win32 one by its GoogleTest tests under Wine (tests/win/conformance). A backend
// applies each value or refuses it by design; the table names every refusal, so nothing
// is left out quietly.
// Downloads are not window attributes: each backend's download tests cover them.

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace kestav::parity {

enum class Backend { Gtk, Win32 };

// A window's reports, which the table does not read; a failing engine is the runner's to
// report (`engineFailed`).
struct QuietHandler final : platform::WindowHandler {
  explicit QuietHandler(std::function<void(std::string_view)> engineFailed) : engineFailed_(std::move(engineFailed)) {}
  void messageReceived(std::string_view, std::string_view, std::string_view,
                       std::unique_ptr<platform::MessageReply>) override {}
  bool navigationStarting(std::string_view) override { return true; }
  platform::CloseDecision closeRequested() override { return platform::CloseDecision::Close; }
  void destroyed() override {}
  void resized(platform::PhysicalSize) override {}
  void moved(platform::PhysicalPosition) override {}
  void focusChanged(bool) override {}
  void scaleChanged(double, platform::PhysicalSize) override {}
  void themeChanged(Theme) override {}
  void fileDrop(const platform::FileDrop&) override {}
  bool downloadAllowed(const platform::DownloadSource&) override { return false; }
  bool signInAllowed(const platform::SignInChallenge&) override { return false; }
  bool topLevelNavigationAllowed(const platform::TopLevelNavigation&) override { return true; }
  void engineFailed(std::string_view description) override { engineFailed_(description); }
  std::optional<std::chrono::milliseconds> loadFailed(std::string_view, platform::LoadFailure) override {
    return std::nullopt;
  }
  void documentLoaded() override {}
  void pageProcessEnded(std::string_view) override {}

 private:
  std::function<void(std::string_view)> engineFailed_;
};

// What the window system holds about a window beyond the seam's queries, read where the
// system keeps it (X properties, window styles), never from the backend's own fields.
class NativeProbe {
 public:
  virtual ~NativeProbe() = default;
  virtual bool alwaysOnTop() = 0;
  virtual bool skipsTaskbar() = 0;
  virtual bool contentProtected() = 0;
  virtual bool transparent() = 0;  // the window lets what lies behind it through
  virtual bool acceptsFocus() = 0;
  // The client-area limits the window system enforces, physical pixels; none: no limit.
  virtual std::optional<platform::PhysicalSize> minInnerSize() = 0;
  virtual std::optional<platform::PhysicalSize> maxInnerSize() = 0;
};

struct Observation {
  platform::Window& window;
  NativeProbe& native;
  double scale;
};

struct ParityCase {
  friend void PrintTo(const ParityCase& c, std::ostream* out) { *out << c.setting << " = " << c.value; }

  std::string setting;
  std::string value;
  std::function<void(platform::WindowAttributes&)> set;
  // Empty when the window shows the value; otherwise what it shows instead.
  std::function<std::string(Observation&)> check;
  std::vector<Backend> refusedBy = {};  // createWindow fails, naming the setting
  std::string refusalMentions = {};
};

namespace detail {

inline std::string differs(bool same, const std::string& seen) { return same ? "" : seen; }

template <class T>
std::string expectOk(const Result<T>& result, const T& wanted, const std::function<std::string(const T&)>& show) {
  if (!result) return "query failed: " + result.error().text;
  return differs(*result == wanted, show(*result));
}

inline std::string flag(const Result<bool>& result, bool wanted) {
  return expectOk<bool>(result, wanted, [](const bool& b) { return b ? std::string("true") : "false"; });
}

inline std::string sizeText(const platform::PhysicalSize& s) {
  return std::to_string(s.width) + " x " + std::to_string(s.height);
}

inline platform::PhysicalSize physical(double width, double height, double scale) {
  return {static_cast<std::uint32_t>(std::lround(width * scale)),
          static_cast<std::uint32_t>(std::lround(height * scale))};
}

inline std::string limit(const std::optional<platform::PhysicalSize>& seen, const platform::PhysicalSize& wanted) {
  return seen ? differs(*seen == wanted, sizeText(*seen)) : "no limit";
}

}  // namespace detail

// Every case starts from the product's attributes with centring off, so that each
// changes one thing from a window the test can predict.
inline std::vector<ParityCase> windowAttributeCases() {
  using namespace detail;
  using platform::WindowAttributes;
  // A new field of WindowAttributes does not compile here until the table has a case for it.
  [[maybe_unused]] auto everyField = [](const WindowAttributes& a) {
    [[maybe_unused]] const auto& [title, innerSize, position, centred, minInnerSize, maxInnerSize, resizable,
                                  fullscreen, maximized, visible, focused, decorated, alwaysOnTop, contentProtected,
                                  skipTaskbar, theme, transparent,
                                  fileDrops,  // reported drops: the file-drop tests of each backend
                                  userAgent]  // the engine's: the web view tests of each backend
        = a;
  };
  std::vector<ParityCase> cases;
  const auto add = [&cases](ParityCase c) { cases.push_back(std::move(c)); };

  add({"mainWindow.title", "\"Parity 管理端\"", [](WindowAttributes& a) { a.title = "Parity 管理端"; },
       [](Observation& o) {
         return expectOk<std::string>(o.window.title(), "Parity 管理端", [](const std::string& t) { return t; });
       }});
  add({"mainWindow.width/height", "800 x 600",
       [](WindowAttributes& a) {
         a.innerSize = {800, 600};
       },
       [](Observation& o) {
         return expectOk<platform::PhysicalSize>(o.window.innerSize(), physical(800, 600, o.scale), sizeText);
       }});
  add({"mainWindow.x/y", "120, 90",
       [](WindowAttributes& a) {
         a.position = platform::LogicalPosition{120, 90};
       },
       [](Observation& o) {
         const platform::PhysicalPosition wanted{static_cast<std::int32_t>(120 * o.scale),
                                                 static_cast<std::int32_t>(90 * o.scale)};
         return expectOk<platform::PhysicalPosition>(o.window.outerPosition(), wanted, [](const auto& p) {
           return std::to_string(p.x) + ", " + std::to_string(p.y);
         });
       }});
  add({"mainWindow.minWidth/minHeight", "640 x 480",
       [](WindowAttributes& a) {
         a.minInnerSize = {{640, 480}};
       },
       [](Observation& o) { return limit(o.native.minInnerSize(), physical(640, 480, o.scale)); }});
  add({"mainWindow.maxWidth/maxHeight", "1600 x 1000",
       [](WindowAttributes& a) {
         a.maxInnerSize = {{1600, 1000}};
       },
       [](Observation& o) { return limit(o.native.maxInnerSize(), physical(1600, 1000, o.scale)); }});
  add({"mainWindow.resizable", "false", [](WindowAttributes& a) { a.resizable = false; },
       [](Observation& o) { return flag(o.window.isResizable(), false); }});
  add({"mainWindow.fullscreen", "true", [](WindowAttributes& a) { a.fullscreen = true; },
       [](Observation& o) { return flag(o.window.isFullscreen(), true); }});
  add({"mainWindow.maximized", "true", [](WindowAttributes& a) { a.maximized = true; },
       [](Observation& o) { return flag(o.window.isMaximized(), true); }});
  add({"mainWindow.visible", "false", [](WindowAttributes& a) { a.visible = false; },
       [](Observation& o) { return flag(o.window.isVisible(), false); }});
  add({"mainWindow.focus", "false", [](WindowAttributes& a) { a.focused = false; },
       [](Observation& o) { return differs(!o.native.acceptsFocus(), "takes focus"); }});
  add({"mainWindow.decorations", "false", [](WindowAttributes& a) { a.decorated = false; },
       [](Observation& o) { return flag(o.window.isDecorated(), false); }});
  add({"mainWindow.alwaysOnTop", "true", [](WindowAttributes& a) { a.alwaysOnTop = true; },
       [](Observation& o) { return differs(o.native.alwaysOnTop(), "ordinary z-order"); }});
  add({"mainWindow.skipTaskbar", "true", [](WindowAttributes& a) { a.skipTaskbar = true; },
       [](Observation& o) { return differs(o.native.skipsTaskbar(), "in the taskbar"); }});
  add({"mainWindow.contentProtected",
       "true",
       [](WindowAttributes& a) { a.contentProtected = true; },
       [](Observation& o) { return differs(o.native.contentProtected(), "capturable"); },
       {Backend::Gtk},
       "content protection"});
  for (const Theme theme : {Theme::Dark, Theme::Light}) {
    const bool dark = theme == Theme::Dark;
    add({"mainWindow.theme", dark ? "dark" : "light", [theme](WindowAttributes& a) { a.theme = theme; },
         [theme](Observation& o) {
           return expectOk<Theme>(o.window.theme(), theme,
                                  [](const Theme& t) { return t == Theme::Dark ? std::string("dark") : "light"; });
         }});
  }
  add({"mainWindow.transparent", "true", [](WindowAttributes& a) { a.transparent = true; },
       [](Observation& o) { return differs(o.native.transparent(), "opaque"); }});
  // The product's values: the other side of every case above.
  add({"the product's values", "", [](WindowAttributes&) {},
       [](Observation& o) {
         std::string seen;
         const auto note = [&seen](const std::string& what, const std::string& difference) {
           if (!difference.empty()) seen += (seen.empty() ? "" : "; ") + what + ": " + difference;
         };
         note("resizable", flag(o.window.isResizable(), true));
         note("fullscreen", flag(o.window.isFullscreen(), false));
         note("maximized", flag(o.window.isMaximized(), false));
         note("visible", flag(o.window.isVisible(), true));
         note("decorated", flag(o.window.isDecorated(), true));
         note("focus", differs(o.native.acceptsFocus(), "refuses focus"));
         note("always on top", differs(!o.native.alwaysOnTop(), "on top"));
         note("taskbar", differs(!o.native.skipsTaskbar(), "skipped"));
         note("capture", differs(!o.native.contentProtected(), "protected"));
         note("transparent", differs(!o.native.transparent(), "transparent"));
         // The window system's own floor (a frame's buttons, the content's least size) is no limit of ours.
         const auto min = o.native.minInnerSize();
         note("min size", min && (min->width >= 200 * o.scale || min->height >= 200 * o.scale) ? sizeText(*min) : "");
         const auto max = o.native.maxInnerSize();
         note("max size", max && (max->width <= 1600 * o.scale || max->height <= 1000 * o.scale) ? sizeText(*max) : "");
         return seen;
       }});
  return cases;
}

inline platform::WindowAttributes caseAttributes(const platform::WindowAttributes& product, const ParityCase& c) {
  platform::WindowAttributes attributes = product;
  attributes.centred = false;
  c.set(attributes);
  return attributes;
}

inline bool refusedOn(const ParityCase& c, Backend backend) {
  for (const Backend b : c.refusedBy) {
    if (b == backend) return true;
  }
  return false;
}

}  // namespace kestav::parity
