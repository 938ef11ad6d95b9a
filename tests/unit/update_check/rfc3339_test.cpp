/*
 * Two tables pin down parseRfc3339: texts that must parse into an exact DateTime, and texts that
 * must fail with an exact message. Accepted local times stay as written beside their offset, with
 * no conversion to UTC. The refused texts separate input that stops too early, a wrong character,
 * leftover input and a well-formed value out of range.
 */
#include "update/rfc3339.hpp"

#include <gtest/gtest.h>

namespace kestav::update {
namespace {

struct Accepted {
  const char* text;
  // Fields run from year to second, then nanoseconds, then the offset in signed minutes: -05:30
  // gives -(5 * 60 + 30) = -330.
  DateTime expected;
};

TEST(Rfc3339, AcceptsFullDateTimesWithOffsets) {
  // Fraction digits past the ninth are dropped, not rounded. Second 60 passes here at 23:59, while
  // 08:30:60 is refused below.
  const Accepted cases[] = {
      {"2023-09-26T08:30:00Z", {2023, 9, 26, 8, 30, 0, 0, 0}},
      {"2023-09-26t08:30:00z", {2023, 9, 26, 8, 30, 0, 0, 0}},
      {"2023-09-26 08:30:00Z", {2023, 9, 26, 8, 30, 0, 0, 0}},
      {"2023-09-26T16:30:00+08:00", {2023, 9, 26, 16, 30, 0, 0, 480}},
      {"2023-09-26T03:00:00-05:30", {2023, 9, 26, 3, 0, 0, 0, -330}},
      {"2023-09-26T08:30:00.5Z", {2023, 9, 26, 8, 30, 0, 500'000'000, 0}},
      {"2023-09-26T08:30:00.123456789123Z", {2023, 9, 26, 8, 30, 0, 123'456'789, 0}},
      {"2024-02-29T00:00:00Z", {2024, 2, 29, 0, 0, 0, 0, 0}},
      {"2000-02-29T00:00:00Z", {2000, 2, 29, 0, 0, 0, 0, 0}},
      {"2016-12-31T23:59:60Z", {2016, 12, 31, 23, 59, 60, 0, 0}},
  };
  for (const auto& c : cases) {
    auto parsed = parseRfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(Rfc3339, RefusesAnythingElse) {
  // "+0800" fails on the character where the colon belongs, but "+08" is a good prefix and so ends
  // too early. 1900 is no leap year, being divisible by 100 but not by 400.
  const std::pair<const char*, const char*> cases[] = {
      {"2023-09-26", "premature end of input"},
      {"", "premature end of input"},
      {"2023-09-26T08:30", "premature end of input"},
      {"2023-09-26T08:30:00", "premature end of input"},
      {"2023-09-26T08:30:00.", "premature end of input"},
      {"2023-09-26T08:30:00+08", "premature end of input"},
      {"2023-9-26T08:30:00Z", "input contains invalid characters"},
      {"2023/09/26T08:30:00Z", "input contains invalid characters"},
      {"2023-09-26X08:30:00Z", "input contains invalid characters"},
      {"2023-09-26T08:30:00.Z", "input contains invalid characters"},
      {"2023-09-26T08:30:00+0800", "input contains invalid characters"},
      {"2023-09-26T08:30:00 UTC", "input contains invalid characters"},
      {"2023-09-26T08:30:00Z ", "trailing input"},
      {"2023-13-01T00:00:00Z", "input is out of range"},
      {"2023-00-01T00:00:00Z", "input is out of range"},
      {"2023-02-29T00:00:00Z", "input is out of range"},
      {"1900-02-29T00:00:00Z", "input is out of range"},
      {"2023-04-31T00:00:00Z", "input is out of range"},
      {"2023-09-26T24:00:00Z", "input is out of range"},
      {"2023-09-26T08:60:00Z", "input is out of range"},
      {"2023-09-26T08:30:60Z", "input is out of range"},
      {"2023-09-26T08:30:00+24:00", "input is out of range"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parseRfc3339(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().text, message) << text;
  }
}

}  // namespace
}  // namespace kestav::update
