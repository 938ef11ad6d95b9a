// Window and monitor queries of the GTK backend, answered natively in physical pixels.
#include "backends/gtk/gtk_web_window.hpp"

namespace kestav::platform::gtk {
namespace {

Monitor describe(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  Monitor m;
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  m.size = {static_cast<std::uint32_t>(g.width * scale), static_cast<std::uint32_t>(g.height * scale)};
  m.position = {g.x * scale, g.y * scale};
  m.scaleFactor = scale;
  return m;
}

}  // namespace

Result<GdkWindow*> GtkWebWindow::gdkWindow() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr) return fail("the window is not realized");
  return gdk;
}

Result<double> GtkWebWindow::nativeScaleFactor() const {
  return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

Result<PhysicalPosition> GtkWebWindow::nativeInnerPosition() const {
  return gdkWindow().transform([&](GdkWindow* gdk) {
    gint x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<PhysicalPosition> GtkWebWindow::nativeOuterPosition() const {
  return gdkWindow().transform([&](GdkWindow* gdk) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalPosition{frame.x * scale, frame.y * scale};
  });
}

Result<PhysicalSize> GtkWebWindow::nativeInnerSize() const {
  return gdkWindow().transform([&](GdkWindow* gdk) {
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalSize{static_cast<std::uint32_t>(gdk_window_get_width(gdk) * scale),
                        static_cast<std::uint32_t>(gdk_window_get_height(gdk) * scale)};
  });
}

Result<PhysicalSize> GtkWebWindow::nativeOuterSize() const {
  return gdkWindow().transform([&](GdkWindow* gdk) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale),
                        static_cast<std::uint32_t>(frame.height * scale)};
  });
}

Result<bool> GtkWebWindow::nativeIsFullscreen() const {
  return gdkWindow().transform(
      [&](GdkWindow* gdk) { return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
}

Result<bool> GtkWebWindow::nativeIsMinimized() const {
  return gdkWindow().transform(
      [&](GdkWindow* gdk) { return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

Result<bool> GtkWebWindow::nativeIsMaximized() const {
  return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(window_)));
}

Result<bool> GtkWebWindow::nativeIsDecorated() const {
  return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window_)));
}

Result<bool> GtkWebWindow::nativeIsResizable() const {
  return static_cast<bool>(gtk_window_get_resizable(GTK_WINDOW(window_)));
}

Result<bool> GtkWebWindow::nativeIsVisible() const { return static_cast<bool>(gtk_widget_get_visible(window_)); }

Result<std::string> GtkWebWindow::nativeTitle() const {
  const char* title = gtk_window_get_title(GTK_WINDOW(window_));
  return std::string(title ? title : "");
}

Result<std::optional<Monitor>> GtkWebWindow::nativeCurrentMonitor() const {
  return gdkWindow().transform([&](GdkWindow* gdk) {
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (monitor == nullptr) return std::optional<Monitor>{};
    return std::optional<Monitor>{describe(monitor)};
  });
}

Result<std::optional<Monitor>> GtkWebWindow::nativePrimaryMonitor() const {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (monitor == nullptr) return std::optional<Monitor>{};
  return std::optional<Monitor>{describe(monitor)};
}

Result<std::vector<Monitor>> GtkWebWindow::nativeAvailableMonitors() const {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) monitors.push_back(describe(gdk_display_get_monitor(display, i)));
  return monitors;
}

std::optional<std::size_t> darkVariantStart(std::string_view themeName) {
  if (themeName.size() < 5 || !(themeName.ends_with("-dark") || themeName.ends_with(":dark"))) return std::nullopt;
  return themeName.size() - 5;
}

Result<Theme> GtkWebWindow::nativeTheme() const {
  if (fixedTheme_) return *fixedTheme_;
  GtkSettings* settings = gtk_settings_get_default();
  gboolean preferDark = FALSE;
  gchar* themeName = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &themeName, nullptr);
  std::string name = themeName ? themeName : "";
  g_free(themeName);
  return preferDark || darkVariantStart(name) ? Theme::Dark : Theme::Light;
}

}  // namespace kestav::platform::gtk
