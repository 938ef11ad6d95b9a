/*
 * Checks how an update manifest becomes an InnerRemoteRelease, from JSON text through json::parse
 * to parseRelease. A manifest comes in two forms: a flat one with url and signature at the top
 * level, and one with a platforms map whose entries carry their own. The first test fixes the
 * exact error messages and which of several faults is reported; the others read the fields of
 * manifests that are accepted.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace kestav::update {
namespace {

// The text itself must be valid JSON, so a parse error marks the test as failed. It is also
// returned as an error, which keeps the caller from reading a release that is not there.
Result<InnerRemoteRelease> parseText(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed) << text;
  if (!parsed) return fail(parsed.error());
  return parseRelease(*parsed);
}

constexpr const char* kEntry = R"({"url":"https://dl.example/a.zip","signature":"sig"})";

// The entries go in as raw JSON members without the surrounding braces, joined by commas if there
// are several. The version is valid, so a failure comes from the entries.
std::string withEntries(std::string_view entries) {
  return R"({"version":"1.0.0","platforms":{)" + std::string(entries) + "}}";
}

TEST(Manifest, ValidationFailuresInTheirOrder) {
  // Several rows hold more than one fault, and the message shows which check runs first.
  // {"version":"x","pub_date":1.5} reports the number, not the bad version, because types are
  // checked before values. name and version fill the same field, so having both is a duplicate,
  // reported under whichever key comes second. Leading v letters are dropped from a version, so
  // "v" alone is empty, while a capital V is an error. A broken darwin-aarch64 entry fails the
  // manifest even beside a sound linux-x86_64 one.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "invalid type: sequence, expected struct InnerRemoteRelease"},
      {"null", "invalid type: null, expected struct InnerRemoteRelease"},
      {R"({"url":"https://x/","signature":"s"})", "missing field `version`"},
      {R"({"version":"1.0.0","version":"1.0.1","url":"https://x/","signature":"s"})", "duplicate field `version`"},
      {R"({"version":"1.0.0","name":"1.0.0","url":"https://x/","signature":"s"})", "duplicate field `name`"},
      {R"({"name":"1.0.0","version":"1.0.0","url":"https://x/","signature":"s"})", "duplicate field `version`"},
      {R"({"version":"1.0.0","notes":"a","notes":"b","url":"https://x/","signature":"s"})", "duplicate field `notes`"},
      // Types come before everything else, in document order.
      {R"({"version":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"notes":["x"],"version":"1.0.0"})", "invalid type: sequence, expected a string"},
      {R"({"version":"x","pub_date":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"version":"1.0.0","platforms":[]})", "invalid type: sequence, expected a map"},
      {R"({"version":"1.0.0","with_elevated_task":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"version":"1.0.0","with_elevated_task":null})", "invalid type: null, expected a boolean"},
      {withEntries(R"("linux-x86_64":"x")"), R"(invalid type: string "x", expected struct ReleaseManifestPlatform)"},
      {withEntries(R"("linux-x86_64":{"url":null,"signature":"s"})"), "invalid type: null, expected a string"},
      {withEntries(R"("linux-x86_64":{"url":"https://x/","signature":"s","with_elevated_task":1})"),
       "invalid type: integer `1`, expected a boolean"},
      // Then the version.
      {R"({"version":"1.0","url":"https://x/","signature":"s"})",
       "unexpected end of input while parsing version number"},
      {R"({"version":"v","url":"https://x/","signature":"s"})", "empty string, expected a semver version"},
      {R"({"version":"V1.0.0","url":"https://x/","signature":"s"})", "unexpected character in major version number"},
      // Then the URLs, the top level first, then every platform entry.
      {R"({"version":"1.0.0","url":"dl/a.zip","signature":"s"})", "relative URL without a base"},
      {withEntries(std::string(R"("linux-x86_64":)") + kEntry + R"(,"darwin-aarch64":{"signature":"s"})"),
       "missing field `url`"},
      {withEntries(R"("windows-x86_64":{"url":"https://x/"})"), "missing field `signature`"},
      {withEntries(R"("windows-x86_64":{"url":"no scheme","signature":"s"})"), "relative URL without a base"},
      // Then the date.
      {R"({"version":"1.0.0","pub_date":"2023-09-26","url":"https://x/","signature":"s"})",
       "invalid value for `pub_date`: premature end of input"},
      // Last the flat form's own fields.
      {R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":null,"signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://x/"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://x/","platforms":null})",
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& [text, message] : cases) {
    auto release = parseText(text);
    ASSERT_FALSE(release) << text;
    // The whole text is compared, so rewording a message in the parser means changing its row
    // here.
    EXPECT_EQ(release.error().text, message) << text;
  }
}

TEST(Manifest, FlatFormWithOptionalFields) {
  // name stands in for version here. The unknown key mandatory is ignored, and so is Version with
  // its number: keys are case-sensitive, otherwise it would be a type error or a duplicate.
  auto release = parseText(R"({
    "name": "vv2.1.0-rc.1", "notes": "Fixes", "pub_date": "2023-09-26T16:30:00+08:00",
    "url": "https://dl.example/app.zip", "signature": "c2ln", "with_elevated_task": true,
    "mandatory": true, "Version": 7, "platforms": null
  })");
  ASSERT_TRUE(release) << release.error().text;
  // Both leading v letters are gone and the pre-release part is kept.
  EXPECT_EQ(release->version.text(), "2.1.0-rc.1");
  EXPECT_EQ(release->notes, "Fixes");
  ASSERT_TRUE(release->pubDate);
  // The offset is kept in minutes: +08:00 gives 8 x 60 = 480.
  EXPECT_EQ(release->pubDate->offsetMinutes, 480);
  EXPECT_EQ(release->url->text(), "https://dl.example/app.zip");
  EXPECT_EQ(release->signature, "c2ln");
  EXPECT_TRUE(release->withElevatedTask);
  // A null platforms counts as absent, so the flat fields are used.
  EXPECT_FALSE(release->platforms);
}

TEST(Manifest, NullsAndAbsentOptionalsAreAccepted) {
  // For notes and pub_date null means the same as leaving the key out. with_elevated_task is left
  // out here and becomes false; an explicit null for it is a type error in the table above.
  auto release = parseText(R"({"version":"1.0.0","notes":null,"pub_date":null,"url":"https://x/","signature":"s"})");
  ASSERT_TRUE(release) << release.error().text;
  EXPECT_FALSE(release->notes);
  EXPECT_FALSE(release->pubDate);
  EXPECT_FALSE(release->withElevatedTask);
}

TEST(Manifest, PlatformFormReadsEveryEntryAndIgnoresTheFlatFields) {
  auto release = parseText(withEntries(
      std::string(R"("linux-x86_64":{"url":"https://dl.example/l.zip","signature":"l","with_elevated_task":true},)") +
      R"("darwin-aarch64":)" + kEntry));
  ASSERT_TRUE(release) << release.error().text;
  ASSERT_TRUE(release->platforms);
  ASSERT_EQ(release->platforms->size(), 2u);
  const auto& entry = release->platforms->at("linux-x86_64");
  EXPECT_EQ(entry.url.text(), "https://dl.example/l.zip");
  EXPECT_EQ(entry.signature, "l");
  EXPECT_TRUE(entry.withElevatedTask);
  // The flag belongs to each entry: true for linux-x86_64 does not carry over to this one, which
  // leaves it out.
  EXPECT_FALSE(release->platforms->at("darwin-aarch64").withElevatedTask);
  // The addresses stay with their entries, and the top-level url remains unset, so a caller has to
  // look at platforms first.
  EXPECT_FALSE(release->url);
}

}  // namespace
}  // namespace kestav::update
