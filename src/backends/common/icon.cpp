#include "backends/common/icon.hpp"

#include <algorithm>
#include <cmath>

namespace kestav::backends {
namespace {

// Signed distance from p to the segment a-b, minus half the stroke width.
double strokeDistance(double px, double py, double ax, double ay, double bx, double by, double halfWidth) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy)) - halfWidth;
}

// Signed distance to a rounded square covering [0,1]^2 with corner radius r.
double roundedSquareDistance(double px, double py, double r) {
  const double qx = std::abs(px - 0.5) - (0.5 - r), qy = std::abs(py - 0.5) - (0.5 - r);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

}  // namespace

std::vector<std::uint8_t> renderIcon(unsigned size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  constexpr int kSamples = 4;  // 4 x 4 supersampling for smooth edges
  for (unsigned y = 0; y < size; ++y) {
    for (unsigned x = 0; x < size; ++x) {
      double cover = 0, white = 0, shade = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = (x + (sx + 0.5) / kSamples) / size;
          const double py = (y + (sy + 0.5) / kSamples) / size;
          if (roundedSquareDistance(px, py, 0.2) > 0) continue;
          cover += 1;
          shade += py;
          // A "K": one upright stroke and two diagonals meeting at its middle.
          const double k = std::min({strokeDistance(px, py, 0.34, 0.24, 0.34, 0.76, 0.075),
                                     strokeDistance(px, py, 0.40, 0.52, 0.68, 0.24, 0.07),
                                     strokeDistance(px, py, 0.44, 0.48, 0.70, 0.76, 0.07)});
          if (k <= 0) white += 1;
        }
      }
      const double n = kSamples * kSamples;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      if (cover == 0) continue;  // fully transparent
      // Background: a vertical gradient from teal to deep blue.
      const double g = shade / cover;
      const double w = white / cover;
      const double r = (1 - w) * (20 + 10 * g) + w * 255;
      const double gr = (1 - w) * (150 - 80 * g) + w * 255;
      const double b = (1 - w) * (170 + 40 * g) + w * 255;
      p[0] = static_cast<std::uint8_t>(std::lround(r));
      p[1] = static_cast<std::uint8_t>(std::lround(gr));
      p[2] = static_cast<std::uint8_t>(std::lround(b));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * cover / n));
    }
  }
  return rgba;
}

WindowsIconBits toWindowsIconBits(const std::vector<std::uint8_t>& rgba, unsigned width, unsigned height) {
  WindowsIconBits bits;
  bits.bgra.resize(rgba.size());
  const unsigned maskStride = ((width + 31) / 32) * 4;
  bits.mask.assign(static_cast<std::size_t>(maskStride) * height, 0);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
      bits.bgra[i + 0] = rgba[i + 2];
      bits.bgra[i + 1] = rgba[i + 1];
      bits.bgra[i + 2] = rgba[i + 0];
      bits.bgra[i + 3] = rgba[i + 3];
      if (rgba[i + 3] < 255) bits.mask[y * maskStride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return bits;
}

}  // namespace kestav::backends
