// Build-time tool: writes the product icon in the forms the packages need, all drawn
// by the same code as the window icon.
//
//   kestav-icon-tool <output folder>
//
// writes <folder>/kestav-admin.ico (the executable's icon group: 32, 16, 24, 48, 64
// and 256 pixels, in that order) and <folder>/hicolor/<n>x<n>/apps/kestav-admin.png
// for the Linux icon theme.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "backends/common/icon.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<unsigned, 6> kIcoSizes{32, 16, 24, 48, 64, 256};
constexpr std::array<unsigned, 7> kThemeSizes{16, 24, 32, 48, 64, 128, 256};

void putU16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void putU32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xff));
}

void putU32BigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xff));
}

void putChunk(Bytes& out, const char (&type)[5], const Bytes& data) {
  putU32BigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  putU32BigEndian(out, static_cast<std::uint32_t>(crc));
}

// 8-bit RGBA, no interlace, every row with filter type 0.
bool encodePng(const Bytes& rgba, unsigned size, Bytes& png) {
  Bytes raw;
  raw.reserve(rgba.size() + size);
  const std::size_t stride = static_cast<std::size_t>(size) * 4;
  for (unsigned y = 0; y < size; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y * stride),
               rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  packed.resize(packedSize);

  Bytes header;
  putU32BigEndian(header, size);
  putU32BigEndian(header, size);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, filter 0, no interlace
  png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", {});
  return true;
}

// A classic icon image: BITMAPINFOHEADER (height doubled for the mask), BGRA rows
// and the 1-bit mask, both bottom-up. Every Windows version reads these; only the
// 256-pixel image is stored as PNG, as is usual.
Bytes encodeDib(const Bytes& rgba, unsigned size) {
  const auto bits = kestav::backends::toWindowsIconBits(rgba, size, size);
  Bytes dib;
  putU32(dib, 40);
  putU32(dib, size);
  putU32(dib, size * 2);
  putU16(dib, 1);   // planes
  putU16(dib, 32);  // bits per pixel
  putU32(dib, 0);   // BI_RGB
  putU32(dib, static_cast<std::uint32_t>(bits.bgra.size() + bits.mask.size()));
  for (int i = 0; i < 4; ++i) putU32(dib, 0);  // resolution and palette: unused
  const std::size_t colourStride = static_cast<std::size_t>(size) * 4;
  const std::size_t maskStride = bits.mask.size() / size;
  for (unsigned row = size; row-- > 0;) {
    const auto from = bits.bgra.begin() + static_cast<std::ptrdiff_t>(row * colourStride);
    dib.insert(dib.end(), from, from + static_cast<std::ptrdiff_t>(colourStride));
  }
  for (unsigned row = size; row-- > 0;) {
    const auto from = bits.mask.begin() + static_cast<std::ptrdiff_t>(row * maskStride);
    dib.insert(dib.end(), from, from + static_cast<std::ptrdiff_t>(maskStride));
  }
  return dib;
}

bool encodeIco(Bytes& ico) {
  std::vector<Bytes> images;
  for (unsigned size : kIcoSizes) {
    const Bytes rgba = kestav::backends::renderIcon(size);
    if (size < 256) {
      images.push_back(encodeDib(rgba, size));
    } else if (Bytes png; encodePng(rgba, size, png)) {
      images.push_back(std::move(png));
    } else {
      return false;
    }
  }
  putU16(ico, 0);  // reserved
  putU16(ico, 1);  // icon
  putU16(ico, static_cast<unsigned>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const unsigned size = kIcoSizes[i];
    ico.push_back(static_cast<std::uint8_t>(size & 0xff));  // 256 is written as 0
    ico.push_back(static_cast<std::uint8_t>(size & 0xff));
    ico.push_back(0);  // no palette
    ico.push_back(0);
    putU16(ico, 1);   // planes
    putU16(ico, 32);  // bits per pixel
    putU32(ico, static_cast<std::uint32_t>(images[i].size()));
    putU32(ico, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
  return true;
}

bool writeFile(const std::filesystem::path& path, const Bytes& data) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) std::fprintf(stderr, "kestav-icon-tool: cannot write %s\n", path.string().c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestav-icon-tool <output folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  Bytes ico;
  if (!encodeIco(ico) || !writeFile(folder / "kestav-admin.ico", ico)) return 1;
  for (unsigned size : kThemeSizes) {
    Bytes png;
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    if (!encodePng(kestav::backends::renderIcon(size), size, png)) return 1;
    if (!writeFile(folder / "hicolor" / dir / "apps" / "kestav-admin.png", png)) return 1;
  }
  return 0;
}
