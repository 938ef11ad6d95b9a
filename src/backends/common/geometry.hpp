#pragma once
// Window placement arithmetic, shared by every backend.

#include <cstdint>

#include "platform/platform.hpp"

namespace kestav::backends {

struct Rect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// Logical pixels to physical pixels with a monitor's scale factor (1440 at 1.5 is 2160).
platform::PhysicalSize toPhysical(double width, double height, double scaleFactor);

// Top-left position that centres a client area of `client` on `monitor` (the whole
// monitor, not its work area), each division truncating toward zero; a result left
// of or above `area` (when the window is larger than the monitor) is clamped into it.
platform::PhysicalPosition centredPosition(const Rect& monitor, platform::PhysicalSize client, const Rect& area);

}  // namespace kestav::backends
