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

  Result<double> scaleFactor() const override;
  Result<PhysicalPosition> innerPosition() const override;
  Result<PhysicalPosition> outerPosition() const override;
  Result<PhysicalSize> innerSize() const override;
  Result<PhysicalSize> outerSize() const override;
  Result<bool> isFullscreen() const override;
  Result<bool> isMinimized() const override;
  Result<bool> isMaximized() const override;
  Result<bool> isDecorated() const override;
  Result<bool> isResizable() const override;
  Result<bool> isVisible() const override;
  Result<std::string> title() const override;
  Result<std::optional<Monitor>> currentMonitor() const override;
  Result<std::optional<Monitor>> primaryMonitor() const override;
  Result<std::vector<Monitor>> availableMonitors() const override;
  Result<Theme> theme() const override;

 private:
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
  Status alive() const;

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
