#include "backends/win32/window.hpp"

#include <dwmapi.h>
#include <uxtheme.h>

#include <cstring>
#include <utility>

#include "backends/common/geometry.hpp"
#include "backends/common/icon.hpp"
#include "backends/win32/dpi.hpp"
#include "backends/win32/text.hpp"
#include "support/process_exit.hpp"
#include "support/thread_check.hpp"

namespace kestav::platform::win32 {
namespace {

// Asks the window to destroy itself from a clean stack: destroy() is called from
// inside engine callbacks, which must not see their web view go away under them.
constexpr UINT kDestroyMessage = WM_APP + 1;
// DWMWA_USE_IMMERSIVE_DARK_MODE; builds before 20H1 knew it as 19.
constexpr DWORD kDarkModeAttribute = 20;
constexpr DWORD kDarkModeAttributeBefore20H1 = 19;

void registerClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kWindowClassName;
    // No icons of the class: the small one is set per window, the large one is left
    // to Windows' own fallback.
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  (void)registered;
}

DWORD styleFor(const WindowAttributes& attributes) {
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!attributes.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!attributes.decorated) style = WS_POPUP | (attributes.resizable ? WS_THICKFRAME : 0);
  return style;
}

DWORD extendedStyleFor(const WindowAttributes& attributes) {
  DWORD exStyle = 0;
  if (attributes.alwaysOnTop) exStyle |= WS_EX_TOPMOST;
  if (attributes.skipTaskbar) exStyle |= WS_EX_TOOLWINDOW;
  return exStyle;
}

backends::Rect rectOf(const RECT& r) {
  return {r.left, r.top, static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
}

bool highContrastOn() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void applyTitleBar(HWND window, Theme theme) {
  const BOOL dark = theme == Theme::Dark;
  SetWindowTheme(window, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
  if (FAILED(DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof dark))) {
    DwmSetWindowAttribute(window, kDarkModeAttributeBefore20H1, &dark, sizeof dark);
  }
}

}  // namespace

Theme systemTheme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS read =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0 && !highContrastOn() ? Theme::Dark : Theme::Light;
}

HICON makeIcon(const std::vector<std::uint8_t>& rgba, unsigned size) {
  const auto bits = backends::toWindowsIconBits(rgba, size, size);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(size);
  info.bmiHeader.biHeight = -static_cast<LONG>(size);  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (colour == nullptr) return nullptr;
  std::memcpy(pixels, bits.bgra.data(), bits.bgra.size());
  // Mask rows come padded to 32 bits; a monochrome bitmap wants them padded to 16.
  const std::size_t maskRow = (size + 31) / 32 * 4;
  const std::size_t bitmapRow = (size + 15) / 16 * 2;
  std::vector<std::uint8_t> mask(bitmapRow * size);
  for (unsigned y = 0; y < size; ++y) std::memcpy(&mask[y * bitmapRow], &bits.mask[y * maskRow], bitmapRow);
  HBITMAP maskBitmap = CreateBitmap(static_cast<int>(size), static_cast<int>(size), 1, 1, mask.data());
  ICONINFO icon{TRUE, 0, 0, maskBitmap, colour};
  HICON result = maskBitmap ? CreateIconIndirect(&icon) : nullptr;
  DeleteObject(colour);
  if (maskBitmap) DeleteObject(maskBitmap);
  return result;
}

Result<std::unique_ptr<Window>> Win32WebWindow::create(const WindowOptions& options, WindowHandler& handler) {
  requireUiThread();
  std::unique_ptr<Win32WebWindow> window(new Win32WebWindow(handler));
  return window->build(options).transform([&] { return std::unique_ptr<Window>(std::move(window)); });
}

Win32WebWindow::~Win32WebWindow() {
  reporting_ = false;
  if (webView_) webView_->close();
  if (window_) DestroyWindow(window_);
  if (icon_) DestroyIcon(icon_);
}

Status Win32WebWindow::build(const WindowOptions& options) {
  const WindowAttributes& attributes = options.attributes;
  registerClass(&Win32WebWindow::procedure);
  const DWORD style = styleFor(attributes);
  const DWORD exStyle = extendedStyleFor(attributes);
  window_ =
      CreateWindowExW(exStyle, kWindowClassName, wide(attributes.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return fail("cannot create the window: " + osError(GetLastError()));
  const auto refuse = [this](std::string what) -> Status {
    // The window goes without a word: start-up ends on this error. Its handle stays
    // set until WM_NCDESTROY, so the default processing gets the window it is for.
    DestroyWindow(window_);
    return fail(std::move(what));
  };

  icon_ = makeIcon(backends::defaultWindowIcon(), 32);
  if (icon_) SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  fixedTheme_ = attributes.theme;
  updateTheme(false);
  if (attributes.contentProtected && !SetWindowDisplayAffinity(window_, WDA_MONITOR)) {
    return refuse("content protection is not available on this system: " + osError(GetLastError()));
  }
  if (attributes.transparent) makeTransparent();
  place(attributes, style, exStyle);
  if (attributes.fullscreen) enterFullscreen();
  show(attributes);

  auto webView = WebView::start(window_, options, {handler_, [this] { destroy(); }});
  if (!webView) return refuse(std::move(webView).error().text);
  webView_ = std::move(*webView);
  reporting_ = true;
  return {};
}

void Win32WebWindow::show(const WindowAttributes& attributes) {
  const bool maximized = attributes.maximized && !attributes.fullscreen;
  if (attributes.visible) {
    ShowWindow(window_, maximized ? SW_SHOWMAXIMIZED : attributes.focused ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
  } else if (maximized) {
    // Hidden, but maximised once shown.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window_, &placement);
    placement.showCmd = SW_HIDE;
    placement.flags |= WPF_RESTORETOMAXIMIZED;
    SetWindowPlacement(window_, &placement);
  }
}

void Win32WebWindow::place(const WindowAttributes& attributes, DWORD style, DWORD exStyle) {
  // Logical sizes at the scale of the monitor the window was created on.
  const UINT dpi = dpiOfWindow(window_);
  const double scale = scaleOf(dpi);
  const PhysicalSize client = backends::toPhysical(attributes.innerSize.width, attributes.innerSize.height, scale);
  const RECT outer =
      outerRectFor({0, 0, static_cast<LONG>(client.width), static_cast<LONG>(client.height)}, style, exStyle, dpi);
  const auto logical = [](LogicalSize size) {
    return SIZE{static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
  };
  if (attributes.minInnerSize) minSize_ = logical(*attributes.minInnerSize);
  if (attributes.maxInnerSize) maxSize_ = logical(*attributes.maxInnerSize);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0, y = 0;
  if (attributes.position) {
    x = static_cast<int>(attributes.position->x * scale);
    y = static_cast<int>(attributes.position->y * scale);
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(window_, nullptr, x, y, outer.right - outer.left, outer.bottom - outer.top, flags);
  if (!attributes.centred) return;
  // The rectangle of the client area's size centred on the whole monitor; the outer
  // window's corner goes there, without activating it, asynchronously.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const auto target = backends::centredPosition(rectOf(monitor.rcMonitor), client, rectOf(monitor.rcWork));
  SetWindowPos(window_, nullptr, target.x, target.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
}

void Win32WebWindow::enterFullscreen() {
  // No caption or border, covering the whole monitor the window is on.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  SetWindowLongPtrW(window_, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
  const RECT& r = monitor.rcMonitor;
  SetWindowPos(window_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Win32WebWindow::makeTransparent() {
  // The client area takes its alpha from what is drawn into it (the web view's clear
  // background); the class brush is not painted under it.
  transparent_ = true;
  HRGN nowhere = CreateRectRgn(0, 0, -1, -1);
  DWM_BLURBEHIND blur{};
  blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
  blur.fEnable = TRUE;
  blur.hRgnBlur = nowhere;
  const HRESULT result = DwmEnableBlurBehindWindow(window_, &blur);
  if (nowhere) DeleteObject(nowhere);
  if (FAILED(result))
    diagnostic("the window stays opaque: the desktop does not compose it: " +
               systemMessage(static_cast<DWORD>(result)));
}

void Win32WebWindow::updateTheme(bool report) {
  const Theme theme = fixedTheme_.value_or(systemTheme());
  const bool changed = theme != theme_;
  theme_ = theme;
  applyTitleBar(window_, theme);
  if (!changed) return;
  // The frame is drawn anew now: the attribute alone leaves the title bar in its old
  // colour until the window is next activated.
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
  if (report) handler_.themeChanged(theme);
}

void Win32WebWindow::reportGeometry() {
  if (!reporting_) return;
  if (auto size = innerSize(); size && *size != lastSize_) {
    lastSize_ = *size;
    handler_.resized(*size);
  }
  if (auto position = outerPosition(); position && *position != lastPosition_) {
    lastPosition_ = *position;
    handler_.moved(*position);
  }
}

LRESULT CALLBACK Win32WebWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32WebWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32WebWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->handleMessage(message, wparam, lparam);
}

LRESULT Win32WebWindow::handleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE: onSize(wparam); return 0;
    case WM_MOVE: onMove(); return 0;
    case WM_SETFOCUS:
    case WM_ENTERSIZEMOVE: onFocus(); break;
    case WM_ACTIVATE: onActivate(LOWORD(wparam) != WA_INACTIVE); break;
    case WM_DPICHANGED: onDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam)); return 0;
    case WM_SETTINGCHANGE: onSettingChange(reinterpret_cast<const wchar_t*>(lparam)); break;
    case WM_ERASEBKGND:
      // A transparent window leaves its client area clear for the web view.
      if (transparent_) return 1;
      break;
    case WM_GETMINMAXINFO: onGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lparam)); return 0;
    case WM_CLOSE: onClose(); return 0;
    case kDestroyMessage: DestroyWindow(window_); return 0;
    case WM_DESTROY: onDestroy(); return 0;
    default: break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void Win32WebWindow::onSize(WPARAM kind) {
  RECT client{};
  GetClientRect(window_, &client);
  if (webView_) {
    webView_->setVisible(kind != SIZE_MINIMIZED);
    webView_->fill(client);
  }
  reportGeometry();
}

void Win32WebWindow::onMove() {
  if (webView_) webView_->parentMoved();
  reportGeometry();
}

void Win32WebWindow::onFocus() {
  if (webView_) webView_->focus();
}

void Win32WebWindow::onActivate(bool active) {
  if (reporting_) handler_.focusChanged(active);
}

void Win32WebWindow::onDpiChanged(UINT dpi, const RECT& suggested) {
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  if (reporting_) {
    auto size = innerSize();
    handler_.scaleChanged(scaleOf(dpi), size ? *size : PhysicalSize{});
  }
}

void Win32WebWindow::onSettingChange(const wchar_t* area) {
  if (area != nullptr && std::wcscmp(area, L"ImmersiveColorSet") == 0) updateTheme(reporting_);
}

void Win32WebWindow::onGetMinMaxInfo(MINMAXINFO& limits) const {
  const double scale = scaleOf(dpiOfWindow(window_));
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  const auto outer = [&](SIZE logical) {
    const RECT r = outerRectFor({0, 0, static_cast<LONG>(logical.cx * scale), static_cast<LONG>(logical.cy * scale)},
                                style, exStyle, dpiOfWindow(window_));
    return POINT{r.right - r.left, r.bottom - r.top};
  };
  if (minSize_) limits.ptMinTrackSize = outer(*minSize_);
  if (maxSize_) limits.ptMaxTrackSize = outer(*maxSize_);
}

void Win32WebWindow::onClose() {
  // The user's close request goes through the page first.
  if (!reporting_ || handler_.closeRequested() == CloseDecision::Close) DestroyWindow(window_);
}

void Win32WebWindow::onDestroy() {
  if (webView_) webView_->close();
  if (reporting_) {
    reporting_ = false;
    handler_.destroyed();
  }
}

void Win32WebWindow::evaluate(std::string_view script) {
  requireUiThread();
  if (webView_ && window_) webView_->evaluate(script);
}

void Win32WebWindow::destroy() {
  requireUiThread();
  if (window_) PostMessageW(window_, kDestroyMessage, 0, 0);
}

}  // namespace kestav::platform::win32
