// The icon files written at build time: read back and compared with the drawing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backends/common/icon.hpp"

namespace kestav::backends {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t le(const Bytes& b, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | b.at(at + static_cast<std::size_t>(i));
  return value;
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
         b.at(at + 3);
}

// Reads the PNGs this project writes (8-bit RGBA, filter 0 rows); checks every CRC.
// Fails the test and returns empty on anything else.
Bytes decodePng(const Bytes& png, unsigned expectedSize) {
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 8 || !std::equal(signature.begin(), signature.end(), png.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return {};
  }
  Bytes packed;
  bool sawHeader = false, sawEnd = false;
  for (std::size_t at = 8; at + 12 <= png.size() && !sawEnd;) {
    const std::uint32_t length = be32(png, at);
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    if (at + 12 + length > png.size()) break;
    const auto crc = crc32(0, &png[at + 4], length + 4);
    EXPECT_EQ(crc, be32(png, at + 8 + length)) << "CRC of " << type;
    const std::uint8_t* data = &png[at + 8];
    if (type == "IHDR") {
      sawHeader = true;
      EXPECT_EQ(be32(png, at + 8), expectedSize);
      EXPECT_EQ(be32(png, at + 12), expectedSize);
      EXPECT_EQ(Bytes(data + 8, data + 13), (Bytes{8, 6, 0, 0, 0})) << "depth, colour type, methods";
    } else if (type == "IDAT") {
      packed.insert(packed.end(), data, data + length);
    } else if (type == "IEND") {
      sawEnd = true;
    }
    at += 12 + length;
  }
  if (!sawHeader || !sawEnd) {
    ADD_FAILURE() << "IHDR or IEND missing";
    return {};
  }
  const std::size_t stride = std::size_t{expectedSize} * 4;
  Bytes raw(expectedSize * (stride + 1));
  uLongf rawSize = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      rawSize != raw.size()) {
    ADD_FAILURE() << "image data does not inflate to " << raw.size() << " bytes";
    return {};
  }
  Bytes rgba;
  for (std::size_t row = 0; row < expectedSize; ++row) {
    const auto start = raw.begin() + static_cast<std::ptrdiff_t>(row * (stride + 1));
    EXPECT_EQ(*start, 0) << "filter of row " << row;
    rgba.insert(rgba.end(), start + 1, start + 1 + static_cast<std::ptrdiff_t>(stride));
  }
  return rgba;
}

// A 32-bit icon image as Windows stores it: header, BGRA and mask rows bottom-up.
void expectDibOfIcon(const Bytes& dib, unsigned size) {
  ASSERT_GE(dib.size(), 40u);
  EXPECT_EQ(le(dib, 0, 4), 40u);
  EXPECT_EQ(le(dib, 4, 4), size);
  EXPECT_EQ(le(dib, 8, 4), size * 2) << "height counts colour and mask";
  EXPECT_EQ(le(dib, 12, 2), 1u);
  EXPECT_EQ(le(dib, 14, 2), 32u);
  EXPECT_EQ(le(dib, 16, 4), 0u) << "uncompressed";
  const auto bits = toWindowsIconBits(renderIcon(size), size, size);
  ASSERT_EQ(dib.size(), 40 + bits.bgra.size() + bits.mask.size());
  const std::size_t colourStride = std::size_t{size} * 4, maskStride = bits.mask.size() / size;
  const std::size_t maskStart = 40 + bits.bgra.size();
  for (std::size_t row = 0; row < size; ++row) {
    const std::size_t stored = size - 1 - row;
    EXPECT_EQ(0, std::memcmp(&dib[40 + stored * colourStride], &bits.bgra[row * colourStride], colourStride))
        << "colour row " << row;
    EXPECT_EQ(0, std::memcmp(&dib[maskStart + stored * maskStride], &bits.mask[row * maskStride], maskStride))
        << "mask row " << row;
  }
}

TEST(IconFiles, ExecutableIconHoldsTheSixSizesInOrderAndEachIsTheDrawing) {
  const Bytes ico = readFile(KESTAV_ICO_FILE);
  ASSERT_GE(ico.size(), 6u) << KESTAV_ICO_FILE;
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u) << "type: icon";
  ASSERT_EQ(le(ico, 4, 2), 6u);

  const unsigned sizes[] = {32, 16, 24, 48, 64, 256};
  std::size_t nextOffset = 6 + 6 * 16;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t entry = 6 + i * 16;
    const unsigned size = sizes[i];
    SCOPED_TRACE("entry " + std::to_string(i) + ", " + std::to_string(size) + " pixels");
    EXPECT_EQ(ico.at(entry), size % 256) << "width (256 is written as 0)";
    EXPECT_EQ(ico.at(entry + 1), size % 256) << "height";
    EXPECT_EQ(le(ico, entry + 4, 2), 1u) << "planes";
    EXPECT_EQ(le(ico, entry + 6, 2), 32u) << "bits per pixel";
    const std::uint32_t length = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
    EXPECT_EQ(offset, nextOffset) << "images follow each other";
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    nextOffset = std::size_t{offset} + length;
    const Bytes image(ico.begin() + offset, ico.begin() + offset + length);
    if (image.size() >= 4 && image[0] == 0x89 && image[1] == 'P') {
      EXPECT_EQ(decodePng(image, size), renderIcon(size));
    } else {
      expectDibOfIcon(image, size);
    }
  }
  EXPECT_EQ(nextOffset, ico.size()) << "nothing after the last image";
}

TEST(IconFiles, DesktopThemeIconsAreTheDrawingAtTheirSize) {
  for (unsigned size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    const std::string path = std::string(KESTAV_THEME_ICON_DIR) + "/" + dir + "/apps/kestav-admin.png";
    SCOPED_TRACE(path);
    const Bytes png = readFile(path);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(decodePng(png, size), renderIcon(size));
  }
}

}  // namespace
}  // namespace kestav::backends
