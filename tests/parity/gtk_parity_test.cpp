// The window-attribute parity table against the GTK backend: real windows on an X
// server with a window manager (run_with_display.py), each attribute read back from
// where the window manager reads it.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>

#include "app/attributes_from_settings.hpp"
#include "app/policy_from_settings.hpp"
#include "backends/gtk/gtk_web_window.hpp"
#include "settings/settings.hpp"
#include "window_attribute_cases.hpp"

// Last: Xlib's macros (None, Status, Bool) would bend the names above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace kestav::parity {
namespace {

class XProbe final : public NativeProbe {
 public:
  explicit XProbe(GtkWindow* window) : window_(window) {}

  bool alwaysOnTop() override { return hasState("_NET_WM_STATE_ABOVE"); }
  bool skipsTaskbar() override { return hasState("_NET_WM_STATE_SKIP_TASKBAR"); }
  bool contentProtected() override { return false; }  // X11 has no such thing
  bool transparent() override {
    XWindowAttributes attributes{};
    return realized() && XGetWindowAttributes(display(), xid(), &attributes) && attributes.depth == 32;
  }
  bool acceptsFocus() override {
    if (!realized()) return false;
    XWMHints* hints = XGetWMHints(display(), xid());
    const bool accepts = hints == nullptr || !(hints->flags & InputHint) || hints->input;
    if (hints) XFree(hints);
    return accepts;
  }
  std::optional<platform::PhysicalSize> minInnerSize() override { return sizeHint(PMinSize); }
  std::optional<platform::PhysicalSize> maxInnerSize() override { return sizeHint(PMaxSize); }

 private:
  bool realized() const { return gtk_widget_get_window(GTK_WIDGET(window_)) != nullptr; }
  Display* display() const { return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window_))); }
  ::Window xid() const { return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window_))); }

  bool hasState(const char* name) {
    if (!realized()) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom wanted = XInternAtom(display(), name, False);
    XGetWindowProperty(display(), xid(), XInternAtom(display(), "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                       &format, &count, &after, &data);
    bool found = false;
    for (unsigned long i = 0; data && i < count; ++i) found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
    if (data) XFree(data);
    return found;
  }

  std::optional<platform::PhysicalSize> sizeHint(long which) {
    if (!realized()) return std::nullopt;
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display(), xid(), &hints, &supplied) || !(hints.flags & which)) return std::nullopt;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    const int width = which == PMinSize ? hints.min_width : hints.max_width;
    const int height = which == PMinSize ? hints.min_height : hints.max_height;
    return platform::PhysicalSize{static_cast<std::uint32_t>(width * scale),
                                  static_cast<std::uint32_t>(height * scale)};
  }

  GtkWindow* window_;
};

void pumpFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  }
}

class GtkParity : public ::testing::TestWithParam<ParityCase> {
 public:
  static void SetUpTestSuite() {
    platform_ = platform::makePlatform().value().release();
    settings_ = new Settings(makeSettings().value());
  }
  static void TearDownTestSuite() {
    delete settings_;
    delete platform_;
  }

 protected:
  static inline platform::Platform* platform_ = nullptr;
  static inline Settings* settings_ = nullptr;
};

TEST_P(GtkParity, AppliedOrRefusedAsTheTableSays) {
  const ParityCase& c = GetParam();
  QuietHandler handler([](std::string_view description) { ADD_FAILURE() << description; });
  platform::WindowOptions options;
  options.attributes = caseAttributes(app::windowAttributes(settings_->mainWindow), c);
  options.policy = app::webViewPolicy(settings_->mainWindow);
  options.pageUrl = "about:blank";
  options.language = "en-US";
  auto created = platform_->createWindow(options, handler);
  if (refusedOn(c, Backend::Gtk)) {
    ASSERT_FALSE(created) << c.setting << " = " << c.value << " must be refused";
    EXPECT_NE(created.error().text.find(c.refusalMentions), std::string::npos) << created.error().text;
    return;
  }
  ASSERT_TRUE(created) << created.error().text;
  auto& window = static_cast<platform::gtk::GtkWebWindow&>(**created);
  XProbe probe(window.gtkWindow());
  Observation observation{window, probe, window.scaleFactor().value_or(1)};
  // The window manager acts asynchronously: settle, then allow it a few seconds more.
  pumpFor(std::chrono::milliseconds(400));
  std::string difference = c.check(observation);
  for (int i = 0; i < 50 && !difference.empty(); ++i) {
    pumpFor(std::chrono::milliseconds(100));
    difference = c.check(observation);
  }
  EXPECT_EQ(difference, "") << c.setting << " = " << c.value;
  created->reset();
  pumpFor(std::chrono::milliseconds(100));
}

std::string caseName(const ::testing::TestParamInfo<ParityCase>& info) {
  std::string name;
  for (const char ch : info.param.setting + "_" + info.param.value) {
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(WindowAttributes, GtkParity, ::testing::ValuesIn(windowAttributeCases()), caseName);

}  // namespace
}  // namespace kestav::parity
