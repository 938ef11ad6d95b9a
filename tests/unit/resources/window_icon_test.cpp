#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "backends/common/icon.hpp"

namespace kestav::backends {
namespace {

std::uint8_t alphaAt(const std::vector<std::uint8_t>& rgba, unsigned size, unsigned x, unsigned y) {
  return rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3];
}

TEST(WindowIcon, IsA32PixelRgbaSquareWithTransparentCornersAndOpaqueCentre) {
  const auto icon = defaultWindowIcon();
  ASSERT_EQ(icon.size(), 4096u);
  for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
    EXPECT_EQ(alphaAt(icon, 32, x, y), 0) << x << "," << y;
  }
  for (unsigned y = 12; y < 20; ++y) {
    for (unsigned x = 12; x < 20; ++x) EXPECT_EQ(alphaAt(icon, 32, x, y), 255) << x << "," << y;
  }
}

TEST(WindowIcon, WindowsBitsSwapRedAndBlueAndMaskEveryPixelThatIsNotFullyOpaque) {
  // 3 x 2 pixels: alpha 255 is the only opaque value.
  const std::vector<std::uint8_t> rgba = {
      1, 2, 3, 255, 4, 5, 6, 254, 7, 8, 9, 0, 10, 11, 12, 255, 13, 14, 15, 128, 16, 17, 18, 255,
  };
  const auto bits = toWindowsIconBits(rgba, 3, 2);
  const std::vector<std::uint8_t> bgra = {
      3, 2, 1, 255, 6, 5, 4, 254, 9, 8, 7, 0, 12, 11, 10, 255, 15, 14, 13, 128, 18, 17, 16, 255,
  };
  EXPECT_EQ(bits.bgra, bgra);
  // Mask rows are padded to 32 bits; the leftmost pixel is the high bit; set = transparent.
  const std::vector<std::uint8_t> mask = {0x60, 0, 0, 0, 0x40, 0, 0, 0};
  EXPECT_EQ(bits.mask, mask);
}

TEST(WindowIcon, WindowsMaskRowsOfMoreThan32PixelsTakeTwoWords) {
  std::vector<std::uint8_t> rgba(33 * 4, 255);
  rgba[32 * 4 + 3] = 0;  // only the 33rd pixel is transparent
  const auto bits = toWindowsIconBits(rgba, 33, 1);
  const std::vector<std::uint8_t> mask = {0, 0, 0, 0, 0x80, 0, 0, 0};
  EXPECT_EQ(bits.mask, mask);
}

}  // namespace
}  // namespace kestav::backends
