#pragma once
// DPI awareness of the process and the scale of windows and monitors. Every function
// that newer Windows versions added is looked up at run time in its system library.

#include <windows.h>

#include <functional>

namespace kestav::platform::win32 {

// The three ways to declare the process DPI aware; an empty function is one that
// this Windows does not have.
struct DpiAwarenessFunctions {
  std::function<BOOL(DPI_AWARENESS_CONTEXT)> setProcessDpiAwarenessContext;  // user32
  std::function<HRESULT(int)> setProcessDpiAwareness;                        // shcore
  std::function<BOOL()> setProcessDpiAware;                                  // user32
};
DpiAwarenessFunctions systemDpiAwarenessFunctions();

// Per-monitor awareness version 2, else version 1 (nothing further once the context
// function exists); without it per-monitor awareness (2) by shcore; without that
// the plain system awareness.
void declareDpiAware(const DpiAwarenessFunctions& functions);

// Dots per inch of the monitor `window` is on (96 when the system cannot say).
UINT dpiOfWindow(HWND window);
UINT dpiOfMonitor(HMONITOR monitor);
inline double scaleOf(UINT dpi) { return static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI; }

// The outer rectangle of a window whose client area is `client`, at `dpi`.
RECT outerRectFor(RECT client, DWORD style, DWORD exStyle, UINT dpi);

}  // namespace kestav::platform::win32
