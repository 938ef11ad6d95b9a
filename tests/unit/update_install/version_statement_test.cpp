// The signed version statement, in signatures made by the real `minisign` command
// (`minisign -t` writes the fields as any minisign tool can).
#include "update/version_statement.hpp"

#include <gtest/gtest.h>

#include <string>

#include "minisign_keys.hpp"

namespace kestav::update {
namespace {

using test::encodeBase64;
using test::MinisignKey;
using test::SignatureForm;

constexpr std::string_view kOffered = "0.0.2";
constexpr std::string_view kPlatform = "linux-x86_64";

class VersionStatementCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new MinisignKey;
    otherKey_ = new MinisignKey;
  }
  static void TearDownTestSuite() {
    delete key_;
    delete otherKey_;
  }
  static std::string signedWith(const MinisignKey& key, const std::string& comment) {
    return encodeBase64(key.signatureFile("archive", SignatureForm::Prehashed, comment));
  }
  static UpdateResult<void> checked(const std::string& signatureText, bool required) {
    return checkVersionStatement(signatureText, key_->publicKeyText(), kOffered, kPlatform, required);
  }
  static MinisignKey* key_;
  static MinisignKey* otherKey_;
};
MinisignKey* VersionStatementCheck::key_ = nullptr;
MinisignKey* VersionStatementCheck::otherKey_ = nullptr;

TEST(VersionStatement, ReadsEveryVersionAndPlatformFieldOfTheComment) {
  const auto statement =
      readVersionStatement("timestamp:1714557600\tfile:a.zip\thashed\tversion:1.2.0\tplatform:windows-x86_64");
  EXPECT_EQ(statement.versions, std::vector<std::string>{"1.2.0"});
  EXPECT_EQ(statement.platforms, std::vector<std::string>{"windows-x86_64"});
  EXPECT_TRUE(readVersionStatement("KESTAV 1.2.0 release; versions: all").versions.empty());
  EXPECT_EQ(readVersionStatement("version:1\tversion:2").versions, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(versionStatementFields("1.2.0", "linux-aarch64"), "\tversion:1.2.0\tplatform:linux-aarch64");
}

TEST_F(VersionStatementCheck, RefusesAnotherVersionOrPlatformAndAcceptsCommentsWithoutThem) {
  struct Case {
    const char* comment;
    const char* permissive;  // the error text, or "" for none
    const char* required;
  };
  const std::string missingVersion = "Verify signature error: the signature states no version";
  const Case cases[] = {
      {"timestamp:1714557600\tfile:a.zip\tversion:0.0.2\tplatform:linux-x86_64", "", ""},
      {"timestamp:1714557600\tfile:a.zip\thashed\tversion:v0.0.2\tplatform:linux-x86_64", "", ""},
      // minisign's own comment, and a free one: archives signed by other tools
      {"timestamp:1714557600\tfile:a.zip\thashed", "", missingVersion.c_str()},
      {"KESTAV 0.0.2 release", "", missingVersion.c_str()},
      {"version:0.0.2", "", "Verify signature error: the signature states no platform"},
      // a replayed archive of an older release
      {"timestamp:1714557600\tfile:a.zip\tversion:0.0.1\tplatform:linux-x86_64",
       "Verify signature error: the signed version 0.0.1 is not the offered version 0.0.2",
       "Verify signature error: the signed version 0.0.1 is not the offered version 0.0.2"},
      {"version:0.0.2+build.7\tplatform:linux-x86_64",
       "Verify signature error: the signed version 0.0.2+build.7 is not the offered version 0.0.2",
       "Verify signature error: the signed version 0.0.2+build.7 is not the offered version 0.0.2"},
      {"version:0.0.2\tversion:0.0.1\tplatform:linux-x86_64",
       "Verify signature error: the signed version 0.0.1 is not the offered version 0.0.2",
       "Verify signature error: the signed version 0.0.1 is not the offered version 0.0.2"},
      // another platform's archive
      {"version:0.0.2\tplatform:windows-x86_64",
       "Verify signature error: the signed platform windows-x86_64 is not this platform, linux-x86_64",
       "Verify signature error: the signed platform windows-x86_64 is not this platform, linux-x86_64"},
  };
  for (const auto& c : cases) {
    const std::string signature = signedWith(*key_, c.comment);
    for (const bool required : {false, true}) {
      const std::string expected = required ? c.required : c.permissive;
      auto result = checked(signature, required);
      if (expected.empty()) {
        EXPECT_TRUE(result) << c.comment << (required ? " (required)" : "") << ": " << result.error().text;
      } else {
        ASSERT_FALSE(result) << c.comment << (required ? " (required)" : "");
        EXPECT_EQ(result.error(), (UpdaterError{UpdaterErrorKind::Minisign, expected})) << c.comment;
      }
    }
  }
}

TEST_F(VersionStatementCheck, AStatementNotSignedByTheKeyIsLeftToTheArchivesCheckUnlessRequired) {
  const std::string stale = "timestamp:1714557600\tfile:a.zip\tversion:0.0.1\tplatform:linux-x86_64";
  // Another key's statement says nothing about what this shell installs.
  const std::string otherKeys = signedWith(*otherKey_, stale);
  // An old signature whose version field was edited: its global signature breaks.
  std::string edited = key_->signatureFile("archive", SignatureForm::Prehashed, stale);
  edited.replace(edited.find("version:0.0.1"), 13, "version:0.0.2");
  const struct {
    std::string signature;
    const char* requiredError;
  } cases[] = {
      {otherKeys, "Verify signature error: UnexpectedKeyId"},
      {encodeBase64(edited), "Verify signature error: InvalidSignature"},
      {"c2ln", "Verify signature error: InvalidEncoding"},
      {"not base64", "Signature decoding error: Invalid byte 32, offset 3."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(checked(c.signature, false)) << c.requiredError;
    auto required = checked(c.signature, true);
    ASSERT_FALSE(required) << c.requiredError;
    EXPECT_EQ(required.error().text, c.requiredError);
  }
}

}  // namespace
}  // namespace kestav::update
