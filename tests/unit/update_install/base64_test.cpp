#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestav::base64 {
namespace {

struct OuterCase {
  std::string input;
  std::optional<std::string> decoded;  // none: `error` expected
  std::string error;
};

TEST(Base64Outer, DecodesOrNamesTheFirstFault) {
  const OuterCase cases[] = {
      {"", "", ""},
      {"Zg==", "f", ""},
      {"Zm8=", "fo", ""},
      {"Zm9vYmFy", "foobar", ""},
      {"Zm9vYmFyZm9vYmFyZg==", "foobarfoobarf", ""},
      // A stray last byte is named even though the length is also wrong.
      {"Zm9v\n", std::nullopt, "Invalid byte 10, offset 4."},
      {"Zm9v ", std::nullopt, "Invalid byte 32, offset 4."},
      // A valid last byte with a 6-bit remainder: the length is the fault, even
      // when an earlier byte is bad too.
      {"Zm9vY", std::nullopt, "Encoded text cannot have a 6-bit remainder."},
      {"Zm 9v", std::nullopt, "Encoded text cannot have a 6-bit remainder."},
      {"Zg===", std::nullopt, "Encoded text cannot have a 6-bit remainder."},
      {"Zm9vYm\nyYmFy", std::nullopt, "Invalid byte 10, offset 6."},
      {"Zm9v-_==", std::nullopt, "Invalid byte 45, offset 4."},
      {"Zm9v\xC3\xA9==", std::nullopt, "Invalid byte 195, offset 4."},
      // Padding in the wrong place is an invalid byte at the first "=".
      {"=Zm9", std::nullopt, "Invalid byte 61, offset 0."},
      {"Z===", std::nullopt, "Invalid byte 61, offset 1."},
      {"Zm9vY=", std::nullopt, "Invalid byte 61, offset 5."},
      {"Zg==Zg==", std::nullopt, "Invalid byte 61, offset 2."},
      {"Zm9vYmFyZg==Zg==", std::nullopt, "Invalid byte 61, offset 10."},
      {"Zm9vZg====", std::nullopt, "Invalid byte 61, offset 6."},
      {"Zm9vZg====Zm9v", std::nullopt, "Invalid byte 61, offset 6."},
      // Missing or short padding.
      {"Zg", std::nullopt, "Invalid padding"},
      {"Zm8", std::nullopt, "Invalid padding"},
      {"Zg=", std::nullopt, "Invalid padding"},
      {"Zm9vYmFyZg", std::nullopt, "Invalid padding"},
      // Unused bits of the last symbol set.
      {"Zh==", std::nullopt, "Invalid last symbol 104, offset 1."},
      {"Zm9=", std::nullopt, "Invalid last symbol 57, offset 2."},
      {"Zm9vYmFyZm9=", std::nullopt, "Invalid last symbol 57, offset 10."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    const auto result = decodePadded(c.input);
    if (c.decoded) {
      ASSERT_TRUE(result.ok()) << result.error().text;
      EXPECT_EQ(*result, *c.decoded);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().text, c.error);
    }
  }
}

TEST(Base64Outer, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Standard encoding of bytes 0..255, as produced by any RFC 4648 encoder.
  const auto encoded = decodePadded(
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9Q"
      "UVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6Ch"
      "oqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy"
      "8/T19vf4+fr7/P3+/w==");
  ASSERT_TRUE(encoded.ok()) << encoded.error().text;
  EXPECT_EQ(*encoded, all);
}

TEST(Base64Inner, PaddingOptionalButExact) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", ""},
      {"Zm9v", "foo"},
      {"Zg", "f"},
      {"Zg==", "f"},
      {"Zm8", "fo"},
      {"Zm8=", "fo"},
      {"Zg=", std::nullopt},  // padding present but short
      {"Zm8==", std::nullopt},
      {"Zm9v=", std::nullopt},
      {"Zm9v====", std::nullopt},
      {"Zg== ", std::nullopt},  // anything after the data
      {"Zm9v ", std::nullopt},
      {"Zm9v\r", std::nullopt},
      {"Zg==x", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"Z", std::nullopt},
      {"Zm9vY", std::nullopt},
      {"Zh", std::nullopt},  // unused bits set
      {"Zm9=", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE("input: " + input);
    EXPECT_EQ(decodeOptionalPadding(input), expected);
  }
}

}  // namespace
}  // namespace kestav::base64
