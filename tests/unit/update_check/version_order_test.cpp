// Semantic version parsing and the order the update decision relies on.
#include <gtest/gtest.h>

#include <vector>

#include "support/semver.hpp"

namespace kestav {
namespace {

// A text that does not parse records a failure and yields a default SemVer, so the caller's
// comparison still runs. EXPECT is needed because ASSERT cannot be used in a function that returns
// a value.
SemVer version(const char* text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().text);
  return parsed ? *parsed : SemVer{};
}

TEST(VersionOrder, FollowsPrecedenceThenBuildMetadata) {
  // Each entry is lower than the next.
  const std::vector<const char*> ascending = {
      "0.0.1-beta.1",
      "0.0.1",
      "0.0.2",
      "0.1.0-alpha",
      "1.0.0-0",
      "1.0.0-2",
      "1.0.0-11",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0-rc.1+build",
      "1.0.0",
      "1.0.0+1",
      "1.0.0+01",
      "1.0.0+2",
      "1.0.0+10",
      "1.0.0+10.a",
      "1.0.0+a",
      "1.0.0+b",
      "1.9.0",
      "1.10.0",
      "10.0.0",
      "18446744073709551615.0.0",
  };
  // Compares all 351 pairs of the 27 entries, not just neighbours, so an order that is not
  // transitive shows up too.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_LT(version(ascending[i]), version(ascending[j])) << ascending[i] << " < " << ascending[j];
      EXPECT_GT(version(ascending[j]), version(ascending[i])) << ascending[j] << " > " << ascending[i];
    }
  }
  EXPECT_EQ(version("1.2.3-rc.1+b.7"), version("1.2.3-rc.1+b.7"));
}

TEST(VersionOrder, CanonicalTextRoundTrips) {
  // Build metadata keeps its leading zero, and hyphens inside identifiers survive.
  for (const char* text : {"0.0.1", "1.2.3-rc.1", "1.2.3+build.01", "1.2.3-a-b.0+x-y"}) {
    EXPECT_EQ(version(text).text(), text);
  }
}

TEST(VersionOrder, RefusesInvalidVersions) {
  // Leading zeros are refused in the three core numbers and in numeric pre-release parts, though
  // build metadata may have them. The last text is one above the largest 64-bit unsigned value,
  // which the order test accepts.
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "a.2.3", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b",
        "1.2.3-a_b", "1.2.3+a+b", "v1.2.3", " 1.2.3", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(SemVer::parse(text)) << text;
  }
}

}  // namespace
}  // namespace kestav
