#include <gtest/gtest.h>

#include "backends/common/geometry.hpp"

namespace kestav::backends {
namespace {

TEST(Geometry, LogicalSizeScalesToPhysicalPixels) {
  EXPECT_EQ(toPhysical(1440, 900, 1.0), (platform::PhysicalSize{1440, 900}));
  EXPECT_EQ(toPhysical(1440, 900, 1.5), (platform::PhysicalSize{2160, 1350}));
  EXPECT_EQ(toPhysical(1440, 900, 2.0), (platform::PhysicalSize{2880, 1800}));
}

TEST(Geometry, CentresTheClientAreaOnTheWholeMonitor) {
  struct Case {
    Rect monitor;
    platform::PhysicalSize client;
    Rect area;
    platform::PhysicalPosition expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {1440, 900}, {0, 0, 1920, 1040}, {240, 90}},
      // Odd differences truncate toward zero.
      {{0, 0, 1921, 1081}, {1440, 900}, {0, 0, 1921, 1081}, {240, 90}},
      // A second monitor right of the first.
      {{1920, 0, 2560, 1440}, {2160, 1350}, {1920, 0, 2560, 1400}, {2120, 45}},
      // Monitors left of and above the primary have negative coordinates.
      {{-1280, -1024, 1280, 1024}, {1000, 800}, {-1280, -1024, 1280, 1024}, {-1140, -912}},
      // Larger than the monitor: the formula goes negative and is clamped into the work area.
      {{0, 0, 1280, 720}, {1440, 900}, {0, 30, 1280, 690}, {0, 30}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centredPosition(c.monitor, c.client, c.area), c.expected)
        << c.monitor.x << "," << c.monitor.y << " " << c.monitor.width << "x" << c.monitor.height;
  }
}

}  // namespace
}  // namespace kestav::backends
