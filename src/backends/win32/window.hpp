#pragma once
// One top-level window filled by a WebView2 web view. UI thread only.

#include <windows.h>

#include <memory>
#include <optional>

#include "backends/win32/web_view.hpp"
#include "platform/platform.hpp"

namespace kestav::platform::win32 {

// The registered class of every shell window.
inline constexpr const wchar_t* kWindowClassName = L"Window Class";

class Win32WebWindow final : public Window {
 public:
  static Result<std::unique_ptr<Window>> create(const WindowOptions& options, WindowHandler& handler);
  ~Win32WebWindow() override;

  HWND handle() const { return window_; }

  void evaluate(std::string_view script) override;
  void destroy() override;

 private:
  // The window queries of platform::Window, answered by the system (window_queries.cpp).
  bool gone() const override { return window_ == nullptr; }
  Result<double> nativeScaleFactor() const override;
  Result<PhysicalPosition> nativeInnerPosition() const override;
  Result<PhysicalPosition> nativeOuterPosition() const override;
  Result<PhysicalSize> nativeInnerSize() const override;
  Result<PhysicalSize> nativeOuterSize() const override;
  Result<bool> nativeIsFullscreen() const override;
  Result<bool> nativeIsMinimized() const override;
  Result<bool> nativeIsMaximized() const override;
  Result<bool> nativeIsDecorated() const override;
  Result<bool> nativeIsResizable() const override;
  Result<bool> nativeIsVisible() const override;
  Result<std::string> nativeTitle() const override;
  Result<std::optional<Monitor>> nativeCurrentMonitor() const override;
  Result<std::optional<Monitor>> nativePrimaryMonitor() const override;
  Result<std::vector<Monitor>> nativeAvailableMonitors() const override;
  Result<Theme> nativeTheme() const override;

  explicit Win32WebWindow(WindowHandler& handler) : handler_(handler) {}
  Status build(const WindowOptions& options);
  void place(const WindowAttributes& attributes, DWORD style, DWORD exStyle);
  void show(const WindowAttributes& attributes);
  void enterFullscreen();
  void makeTransparent();
  void updateTheme(bool report);
  void reportGeometry();
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // One handler per kind of message handleMessage() takes.
  void onSize(WPARAM kind);
  void onMove();
  void onFocus();
  void onActivate(bool active);
  void onDpiChanged(UINT dpi, const RECT& suggested);
  void onSettingChange(const wchar_t* area);
  void onGetMinMaxInfo(MINMAXINFO& limits) const;
  void onClose();
  void onDestroy();

  WindowHandler& handler_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  std::unique_ptr<WebView> webView_;
  std::optional<Theme> fixedTheme_;  // none: follow the system
  Theme theme_ = Theme::Light;
  std::optional<SIZE> minSize_, maxSize_;  // of the client area, logical pixels
  PhysicalSize lastSize_{};
  PhysicalPosition lastPosition_{};
  bool reporting_ = false;  // once built, until destroyed
  bool transparent_ = false;
};

// The default window icon as a Windows icon: colour bits with red and blue swapped
// and a transparency mask from the alpha channel.
HICON makeIcon(const std::vector<std::uint8_t>& rgba, unsigned size);

// Dark when the system is set to dark mode for applications and high contrast is off.
Theme systemTheme();

}  // namespace kestav::platform::win32
