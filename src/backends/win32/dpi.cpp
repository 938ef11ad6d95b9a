#include "backends/win32/dpi.hpp"

#include "backends/win32/system_function.hpp"

namespace kestav::platform::win32 {
namespace {

using GetDpiForWindowFn = UINT WINAPI(HWND);
using GetDpiForMonitorFn = HRESULT WINAPI(HMONITOR, int, UINT*, UINT*);
using AdjustForDpiFn = BOOL WINAPI(LPRECT, DWORD, BOOL, DWORD, UINT);
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

}  // namespace

DpiAwarenessFunctions systemDpiAwarenessFunctions() {
  DpiAwarenessFunctions functions;
  if (auto* f = systemFunction<BOOL WINAPI(DPI_AWARENESS_CONTEXT)>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    functions.setProcessDpiAwarenessContext = f;
  }
  if (auto* f = systemFunction<HRESULT WINAPI(int)>(L"shcore.dll", "SetProcessDpiAwareness")) {
    functions.setProcessDpiAwareness = f;
  }
  if (auto* f = systemFunction<BOOL WINAPI()>(L"user32.dll", "SetProcessDPIAware")) functions.setProcessDpiAware = f;
  return functions;
}

void declareDpiAware(const DpiAwarenessFunctions& functions) {
  if (functions.setProcessDpiAwarenessContext) {
    if (!functions.setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
      functions.setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
  } else if (functions.setProcessDpiAwareness) {
    functions.setProcessDpiAwareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
  } else if (functions.setProcessDpiAware) {
    functions.setProcessDpiAware();
  }
}

UINT dpiOfMonitor(HMONITOR monitor) {
  static auto* getDpiForMonitor = systemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (getDpiForMonitor && monitor && SUCCEEDED(getDpiForMonitor(monitor, kEffectiveDpi, &x, &y)) && x != 0) return x;
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT dpiOfWindow(HWND window) {
  static auto* getDpiForWindow = systemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
  }
  return dpiOfMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

RECT outerRectFor(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
  static auto* adjustForDpi = systemFunction<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjustForDpi == nullptr || !adjustForDpi(&client, style, FALSE, exStyle, dpi)) {
    AdjustWindowRectEx(&client, style, FALSE, exStyle);
  }
  return client;
}

}  // namespace kestav::platform::win32
