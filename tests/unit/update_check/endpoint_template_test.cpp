/*
 * Checks the two steps that turn a stored update endpoint into an address to fetch.
 * decodeEndpointTemplate undoes the percent-encoding that URL parsing put on the braces, and
 * fillEndpointTemplate then puts version, target and architecture in place of the markers. Each
 * test walks a table of input and expected text and prints the input of a row that fails.
 */
#include <gtest/gtest.h>

#include "update/check.hpp"

namespace kestav::update {
namespace {

// A text that does not parse is recorded as a failure and yields an empty Url, so the remaining
// rows still run.
Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Url{};
}

TEST(EndpointTemplate, StoredFormDecodesToThePlaceholders) {
  const std::pair<const char*, const char*> cases[] = {
      // As the settings store it: the braces percent-encoded by URL parsing.
      {"https://console.example/soft/{{target}}/{{arch}}/{{current_version}}",
       "https://console.example/soft/{{target}}/{{arch}}/{{current_version}}"},
      {"https://a.example/x%7b%7Btarget%7D%7d", "https://a.example/x{{target}}"},
      // Every escape is decoded, not only the braces; invalid UTF-8 becomes U+FFFD.
      {"https://a.example/a%20b%2Fc?q=%41", "https://a.example/a b/c?q=A"},
      {"https://a.example/%FF", "https://a.example/\xEF\xBF\xBD"},
      {"https://a.example/%E7%AE%A1", "https://a.example/\xE7\xAE\xA1"},
  };
  for (const auto& [stored, decoded] : cases) {
    EXPECT_EQ(decodeEndpointTemplate(url(stored)), decoded) << stored;
  }
  // Without this check the first row would also pass if parsing left the braces alone and the
  // decoder did nothing.
  EXPECT_NE(url("https://a.example/{{target}}").text().find("%7B%7Btarget%7D%7D"), std::string::npos);
}

TEST(EndpointTemplate, FillsEveryOccurrenceOfEachPlaceholder) {
  const auto version = *SemVer::parse("0.0.1-rc.1+b7");
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/soft/{{target}}/{{arch}}/{{current_version}}", "https://h/soft/linux/x86_64/0.0.1-rc.1+b7"},
      {"https://h/{{target}}-{{target}}?v={{current_version}}&a={{arch}}{{arch}}",
       "https://h/linux-linux?v=0.0.1-rc.1+b7&a=x86_64x86_64"},
      {"https://h/static", "https://h/static"},
      {"https://h/{{ target }}/{target}/{{Target}}", "https://h/{{ target }}/{target}/{{Target}}"},
      {"https://h/{{{{arch}}}}", "https://h/{{x86_64}}"},
  };
  // Matching is exact: inner spaces, single braces or a capital letter leave the text untouched.
  // In {{{{arch}}}} only the inner marker is replaced, which leaves {{x86_64}}.
  for (const auto& [decoded, filled] : cases) {
    EXPECT_EQ(fillEndpointTemplate(decoded, version, "linux", "x86_64"), filled) << decoded;
  }
}

}  // namespace
}  // namespace kestav::update
