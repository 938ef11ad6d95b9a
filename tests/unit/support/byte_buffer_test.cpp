#include "support/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestav {
namespace {

// Deterministic bytes that differ from one position to the next (and from zero pages).
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 251) % 253 + 1);
  return bytes;
}

TEST(ByteBuffer, KeepsEveryByteWhileGrowing) {
  struct Case {
    std::size_t total;
    std::size_t chunk;
    std::size_t reserved;  // 0: grows from nothing, as a body without a length does
  };
  const Case cases[] = {
      {1, 1, 0},
      {16'384 * 3 + 5, 16'384, 0},          // several pages, a partial last read
      {(5u << 20) + 123, 16'384, 0},        // megabytes, read by read
      {(5u << 20) + 123, 7'777, 1u << 20},  // a length hint that was too small
      {(3u << 20), 65'536, 3u << 20},       // exactly the announced length
  };
  for (const Case& c : cases) {
    const auto expected = pattern(c.total);
    ByteBuffer buffer;
    if (c.reserved) buffer.reserve(c.reserved);
    for (std::size_t at = 0; at < c.total; at += c.chunk) {
      buffer.append(expected.data() + at, std::min(c.chunk, c.total - at));
    }
    ASSERT_EQ(buffer.size(), c.total);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin())) << c.total << " in " << c.chunk;
  }
}

TEST(ByteBuffer, MovesOwnershipAndStartsEmpty) {
  ByteBuffer empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.bytes().empty());
  empty.append(nullptr, 0);
  EXPECT_EQ(empty.size(), 0u);

  ByteBuffer first;
  first.append("archive", 7);
  ByteBuffer second = std::move(first);
  EXPECT_EQ(second.text(), "archive");
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  ByteBuffer third;
  third.append("old", 3);
  third = std::move(second);
  EXPECT_EQ(third.text(), "archive");
}

TEST(ByteBuffer, ReadingBetweenAppendsSeesEverythingSoFar) {
  ByteBuffer buffer;
  buffer.append("kept", 4);
  EXPECT_EQ(buffer.text(), "kept");
  EXPECT_THROW(buffer.append("x", SIZE_MAX), std::bad_alloc);
  EXPECT_EQ(buffer.text(), "kept");
  buffer.append("!", 1);
  EXPECT_EQ(buffer.text(), "kept!");
}

}  // namespace
}  // namespace kestav
