// Window and monitor queries of the Win32 backend, in physical pixels.
#include "backends/win32/dpi.hpp"
#include "backends/win32/text.hpp"
#include "backends/win32/window.hpp"

namespace kestav::platform::win32 {
namespace {

std::optional<Monitor> describe(HMONITOR handle) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (handle == nullptr || !GetMonitorInfoW(handle, &info)) return std::nullopt;
  Monitor monitor;
  if (info.szDevice[0] != L'\0') monitor.name = utf8(info.szDevice);
  const RECT& r = info.rcMonitor;
  monitor.size = {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
  monitor.position = {r.left, r.top};
  monitor.scaleFactor = scaleOf(dpiOfMonitor(handle));
  return monitor;
}

BOOL CALLBACK collect(HMONITOR handle, HDC, LPRECT, LPARAM list) {
  if (auto monitor = describe(handle)) reinterpret_cast<std::vector<Monitor>*>(list)->push_back(*monitor);
  return TRUE;
}

}  // namespace

Result<double> Win32WebWindow::nativeScaleFactor() const { return scaleOf(dpiOfWindow(window_)); }

Result<PhysicalPosition> Win32WebWindow::nativeInnerPosition() const {
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  return PhysicalPosition{origin.x, origin.y};
}

Result<PhysicalPosition> Win32WebWindow::nativeOuterPosition() const {
  RECT r{};
  GetWindowRect(window_, &r);
  return PhysicalPosition{r.left, r.top};
}

Result<PhysicalSize> Win32WebWindow::nativeInnerSize() const {
  RECT r{};
  GetClientRect(window_, &r);
  return PhysicalSize{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
}

Result<PhysicalSize> Win32WebWindow::nativeOuterSize() const {
  RECT r{};
  GetWindowRect(window_, &r);
  return PhysicalSize{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
}

Result<bool> Win32WebWindow::nativeIsFullscreen() const {
  // Full screen: no caption, and the window covers its monitor exactly.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT r{};
  GetWindowRect(window_, &r);
  const bool captioned = (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  return !captioned && GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor) &&
         EqualRect(&r, &monitor.rcMonitor);
}

Result<bool> Win32WebWindow::nativeIsMinimized() const { return IsIconic(window_) != FALSE; }

Result<bool> Win32WebWindow::nativeIsMaximized() const { return IsZoomed(window_) != FALSE; }

Result<bool> Win32WebWindow::nativeIsDecorated() const {
  return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

Result<bool> Win32WebWindow::nativeIsResizable() const {
  return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_THICKFRAME) != 0;
}

Result<bool> Win32WebWindow::nativeIsVisible() const { return IsWindowVisible(window_) != FALSE; }

Result<std::string> Win32WebWindow::nativeTitle() const {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window_, text.data(), static_cast<int>(text.size()))));
  return utf8(text);
}

Result<std::optional<Monitor>> Win32WebWindow::nativeCurrentMonitor() const {
  return describe(MonitorFromWindow(window_, MONITOR_DEFAULTTONULL));
}

Result<std::optional<Monitor>> Win32WebWindow::nativePrimaryMonitor() const {
  return describe(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

Result<std::vector<Monitor>> Win32WebWindow::nativeAvailableMonitors() const {
  std::vector<Monitor> monitors;
  EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

Result<Theme> Win32WebWindow::nativeTheme() const { return theme_; }

}  // namespace kestav::platform::win32
