#include "support/base64.hpp"

#include <cstdint>

namespace kestav::base64 {
namespace {

constexpr char kPad = '=';

// The 6-bit value of an alphabet symbol, or -1.
int symbolValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string byteText(char c) { return std::to_string(static_cast<unsigned char>(c)); }

Failure<Error> invalidByte(std::size_t offset, char c) {
  return fail("Invalid byte " + byteText(c) + ", offset " + std::to_string(offset) + ".");
}

// Packs 6-bit values into bytes; tracks the bits that do not fill a whole byte.
class BitSink {
 public:
  explicit BitSink(std::size_t expectedBytes) { out_.reserve(expectedBytes); }
  void push(int value) {
    buffer_ = (buffer_ << 6) | static_cast<std::uint32_t>(value);
    bits_ += 6;
    if (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<char>((buffer_ >> bits_) & 0xFF));
      buffer_ &= (1u << bits_) - 1;
    }
  }
  // True when the bits left over after the last whole byte are all zero.
  bool leftoverIsZero() const { return buffer_ == 0; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  std::uint32_t buffer_ = 0;
  int bits_ = 0;
};

}  // namespace

Result<std::string> decodePadded(std::string_view text) {
  const std::size_t n = text.size();
  // A lone symbol in the last group carries only 6 bits. A trailing stray byte
  // (a line break, say) is named instead, since that is the likelier mistake.
  if (n % 4 == 1) {
    const char last = text.back();
    if (last != kPad && symbolValue(last) < 0) return invalidByte(n - 1, last);
    return fail("Encoded text cannot have a 6-bit remainder.");
  }

  BitSink sink(n / 4 * 3);
  // Every group of 8 before the final (possibly partial) one holds symbols only.
  const std::size_t tailStart = n == 0 ? 0 : (n - 1) / 8 * 8;
  for (std::size_t i = 0; i < tailStart; ++i) {
    const int value = symbolValue(text[i]);
    if (value < 0) return invalidByte(i, text[i]);
    sink.push(value);
  }

  // The final group: symbols, then padding that starts at the third or fourth
  // place of a quad and runs to the end.
  std::size_t symbols = 0, padding = 0, firstPad = 0;
  char lastSymbol = 0;
  for (std::size_t i = tailStart; i < n; ++i) {
    const char c = text[i];
    if (c == kPad) {
      if ((i - tailStart) % 4 < 2) return invalidByte(padding > 0 ? firstPad : i, c);
      if (padding == 0) firstPad = i;
      ++padding;
      continue;
    }
    if (padding > 0) return invalidByte(firstPad, kPad);
    const int value = symbolValue(c);
    if (value < 0) return invalidByte(i, c);
    lastSymbol = c;
    ++symbols;
    sink.push(value);
  }
  if ((symbols + padding) % 4 != 0) return fail("Invalid padding");
  if (!sink.leftoverIsZero()) {
    return fail("Invalid last symbol " + byteText(lastSymbol) + ", offset " + std::to_string(tailStart + symbols - 1) +
                ".");
  }
  return sink.take();
}

std::optional<std::string> decodeOptionalPadding(std::string_view text) {
  std::size_t symbols = 0;
  while (symbols < text.size() && symbolValue(text[symbols]) >= 0) ++symbols;
  if (symbols % 4 == 1) return std::nullopt;
  const std::string_view rest = text.substr(symbols);
  const std::size_t padNeeded = (4 - symbols % 4) % 4;
  if (!rest.empty() && (padNeeded == 0 || rest != std::string(padNeeded, kPad))) return std::nullopt;

  BitSink sink(symbols / 4 * 3 + 2);
  for (std::size_t i = 0; i < symbols; ++i) sink.push(symbolValue(text[i]));
  if (!sink.leftoverIsZero()) return std::nullopt;
  return sink.take();
}

}  // namespace kestav::base64
