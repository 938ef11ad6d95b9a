#pragma once
// Everything a backend applies to a new window and its web view, filled by the core
// from the window's settings (app::windowAttributes). A backend applies every field.
// What it has no means for it refuses loudly, by how much a user would lose:
// - content protection it cannot give fails createWindow(), which ends start-up
//   (exit 101): a window that was built to stay out of screen captures must not show
//   the console to one;
// - anything else the running system lacks at the moment (a newer engine, a visual
//   with an alpha channel) is one diagnostic line, and the window goes on without it.

#include <optional>
#include <string>

#include "support/theme.hpp"

namespace kestav::platform {

struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct WindowAttributes {
  std::string title;
  LogicalSize innerSize;                    // the client area
  std::optional<LogicalPosition> position;  // the outer corner; none: the system's choice
  bool centred = false;                     // on its monitor, right after creation (wins over `position`)
  std::optional<LogicalSize> minInnerSize;  // none: no limit
  std::optional<LogicalSize> maxInnerSize;
  bool resizable = true;
  bool fullscreen = false;  // wins over `maximized`
  bool maximized = false;
  bool visible = true;
  bool focused = true;  // takes keyboard focus when shown
  bool decorated = true;
  bool alwaysOnTop = false;
  bool contentProtected = false;  // kept out of screen captures
  bool skipTaskbar = false;
  std::optional<Theme> theme;  // none: follow the system (title bar and page alike)
  bool transparent = false;    // the window and the web view's background
  // The web view.
  bool fileDrops = false;                // files dropped on the page are reported, never opened by it
  std::optional<std::string> userAgent;  // none: the engine's own
};

}  // namespace kestav::platform
