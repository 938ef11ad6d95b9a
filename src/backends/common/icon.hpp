#pragma once
// The product's icon, drawn in code so every size (the 32 x 32 window icon, the
// executable's icon group, the desktop entry's icons) comes from one source.

#include <cstdint>
#include <vector>

namespace kestav::backends {

// size x size pixels, 8-bit RGBA, rows top to bottom.
std::vector<std::uint8_t> renderIcon(unsigned size);

// The default window icon: 32 x 32 RGBA, 4096 bytes.
inline std::vector<std::uint8_t> defaultWindowIcon() { return renderIcon(32); }

// A Windows icon image from RGBA: BGRA colour bits (red and blue swapped) and a
// 1-bit transparency mask (alpha 255 opaque, lower values transparent), rows of the
// mask padded to 32 bits, both top to bottom.
struct WindowsIconBits {
  std::vector<std::uint8_t> bgra;
  std::vector<std::uint8_t> mask;  // set bit = transparent
};
WindowsIconBits toWindowsIconBits(const std::vector<std::uint8_t>& rgba, unsigned width, unsigned height);

}  // namespace kestav::backends
