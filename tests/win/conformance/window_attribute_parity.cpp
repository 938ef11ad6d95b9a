// The window-attribute parity table (tests/parity) against the Win32 backend: each
// attribute read back from the window's styles, its display affinity and what the
// window manager enforces.
#include "window_attribute_parity.hpp"

#include <windows.h>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "app/attributes_from_settings.hpp"
#include "app/policy_from_settings.hpp"
#include "backends/win32/dpi.hpp"
#include "backends/win32/window.hpp"
#include "window_attribute_cases.hpp"

namespace kestav::conformance {
namespace {

// Checks a native window against a shared table of attribute cases. For each case
// windowAttributeParity creates a window, wraps it in a probe that asks Windows rather than the
// options about its state, and lets the case compare the two. Creation that must be refused is
// judged by its error text instead. Messages are pumped between creation and the checks, because
// window and web view start-up depends on this thread's message loop. Some probe reads are active:
// they resize the window or send it a message.
class Win32Probe final : public parity::NativeProbe {
 public:
  explicit Win32Probe(platform::win32::Win32WebWindow& window) : window_(window), hwnd_(window.handle()) {}

  bool alwaysOnTop() override { return (exStyle() & WS_EX_TOPMOST) != 0; }
  // Both bits matter: WS_EX_APPWINDOW forces a taskbar button even on a tool window.
  bool skipsTaskbar() override { return (exStyle() & WS_EX_TOOLWINDOW) != 0 && (exStyle() & WS_EX_APPWINDOW) == 0; }
  bool contentProtected() override {
    DWORD affinity = WDA_NONE;
    // A failed query reads as unprotected, the same as WDA_NONE.
    return GetWindowDisplayAffinity(hwnd_, &affinity) && affinity != WDA_NONE;
  }
  bool transparent() override {
    // What the window paints under its client area when asked to erase it: a
    // transparent window leaves the pixels as they were.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    // The previous bitmap is kept because a bitmap cannot be deleted properly while it is still
    // selected into a DC.
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetPixel(memory, 1, 1, RGB(255, 0, 255));
    SendMessageW(hwnd_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
    const bool untouched = GetPixel(memory, 1, 1) == RGB(255, 0, 255);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return untouched;
  }
  // Reads the present state without activating anything. GetActiveWindow covers a window active on
  // this thread while another process holds the foreground.
  bool acceptsFocus() override { return GetForegroundWindow() == hwnd_ || GetActiveWindow() == hwnd_; }
  // The client size the window ends up with when asked for far less or far more.
  std::optional<platform::PhysicalSize> minInnerSize() override { return clamped(1, 1, false); }
  std::optional<platform::PhysicalSize> maxInnerSize() override { return clamped(20000, 20000, true); }

 private:
  LONG_PTR exStyle() const { return GetWindowLongPtrW(hwnd_, GWL_EXSTYLE); }

  // Finds a limit by asking for an extreme outer size and reading the client size that results.
  // The old size is restored before any return, so later reads start from the same window.
  std::optional<platform::PhysicalSize> clamped(int width, int height, bool growing) {
    RECT before{};
    GetWindowRect(hwnd_, &before);
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const auto size = window_.innerSize();
    SetWindowPos(hwnd_, nullptr, 0, 0, before.right - before.left, before.bottom - before.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!size) return std::nullopt;
    // Nothing held the window back: no limit.
    if (!growing && size->width <= 1 && size->height <= 1) return std::nullopt;
    // The 1000 pixels of slack absorb the frame, as the request is for the outer size. Both sides
    // must be large to mean no limit: 800 by 19990 still counts as one.
    if (growing && size->width >= 19000 && size->height >= 19000) return std::nullopt;
    return *size;
  }

  platform::win32::Win32WebWindow& window_;
  HWND hwnd_;
};

void pumpFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  MSG message;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Sleeps until input arrives or 10 ms pass, so the deadline is rechecked without spinning.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

}  // namespace

void windowAttributeParity(platform::Platform& desktop, const Settings& settings) {
  for (const parity::ParityCase& c : parity::windowAttributeCases()) {
    const std::string name = "parity: " + c.setting + (c.value.empty() ? "" : " = " + c.value);
    parity::QuietHandler handler([](std::string_view description) {
      ADD_FAILURE() << "the web view starts"
                    << ": " << description;
    });
    platform::WindowOptions options;
    options.attributes = parity::caseAttributes(app::windowAttributes(settings.mainWindow), c);
    options.policy = app::webViewPolicy(settings.mainWindow);
    options.pageUrl = "about:blank";
    options.language = "en-US";
    auto created = desktop.createWindow(options, handler);
    if (parity::refusedOn(c, parity::Backend::Win32)) {
      EXPECT_TRUE(!created && created.error().text.find(c.refusalMentions) != std::string::npos)
          << name + " is refused"
          << ": " << (created ? "created" : created.error().text);
      continue;
    }
    // Wine's display affinity is a stub that fails: there the refusal is the right answer.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (!created && wine && c.setting == "mainWindow.contentProtected") {
      EXPECT_TRUE(created.error().text.find(c.refusalMentions) != std::string::npos) << name + " is refused under Wine"
                                                                                     << ": " << created.error().text;
      continue;
    }
    if (!created) {
      ADD_FAILURE() << name << ": " << created.error().text;
      continue;
    }
    auto& window = static_cast<platform::win32::Win32WebWindow&>(**created);
    Win32Probe probe(window);
    parity::Observation observation{window, probe,
                                    platform::win32::scaleOf(platform::win32::dpiOfWindow(window.handle()))};
    pumpFor(std::chrono::milliseconds(200));
    std::string difference = c.check(observation);
    for (int i = 0; i < 20 && !difference.empty(); ++i) {
      pumpFor(std::chrono::milliseconds(100));
      difference = c.check(observation);
    }
    EXPECT_TRUE(difference.empty()) << name << ": " << difference;
    created->reset();
    pumpFor(std::chrono::milliseconds(50));
  }
}

}  // namespace kestav::conformance
