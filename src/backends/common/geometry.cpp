#include "backends/common/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace kestav::backends {

platform::PhysicalSize toPhysical(double width, double height, double scaleFactor) {
  auto scale = [&](double v) { return static_cast<std::uint32_t>(std::max(0L, std::lround(v * scaleFactor))); };
  return {scale(width), scale(height)};
}

platform::PhysicalPosition centredPosition(const Rect& monitor, platform::PhysicalSize client, const Rect& area) {
  const auto axis = [](std::int32_t start, std::uint32_t extent, std::uint32_t size) {
    const std::int64_t offset = (static_cast<std::int64_t>(extent) - static_cast<std::int64_t>(size)) / 2;
    return static_cast<std::int64_t>(start) + offset;
  };
  const std::int64_t x = std::max<std::int64_t>(axis(monitor.x, monitor.width, client.width), area.x);
  const std::int64_t y = std::max<std::int64_t>(axis(monitor.y, monitor.height, client.height), area.y);
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace kestav::backends
