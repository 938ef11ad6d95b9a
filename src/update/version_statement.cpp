#include "update/version_statement.hpp"

#include "support/semver.hpp"
#include "update/minisign.hpp"

namespace kestav::update {
namespace {

constexpr std::string_view kVersionField = "version:";
constexpr std::string_view kPlatformField = "platform:";

// The manifest's rule: leading "v"s go, then Semantic Versioning decides equality.
bool sameVersion(std::string_view stated, std::string_view offered) {
  while (stated.starts_with('v')) stated.remove_prefix(1);
  auto a = SemVer::parse(stated);
  auto b = SemVer::parse(offered);
  return a && b && *a == *b;
}

}  // namespace

VersionStatement readVersionStatement(std::string_view trustedComment) {
  VersionStatement statement;
  while (true) {
    const std::size_t tab = trustedComment.find('\t');
    const std::string_view field = trustedComment.substr(0, tab);
    if (field.starts_with(kVersionField)) statement.versions.emplace_back(field.substr(kVersionField.size()));
    if (field.starts_with(kPlatformField)) statement.platforms.emplace_back(field.substr(kPlatformField.size()));
    if (tab == std::string_view::npos) return statement;
    trustedComment.remove_prefix(tab + 1);
  }
}

std::string versionStatementFields(std::string_view version, std::string_view platformKey) {
  return "\t" + std::string(kVersionField) + std::string(version) + "\t" + std::string(kPlatformField) +
         std::string(platformKey);
}

UpdateResult<void> checkVersionStatement(std::string_view signatureText, std::string_view publicKeyText,
                                         std::string_view offeredVersion, std::string_view platformKey, bool required) {
  auto comment = verifiedTrustedComment(signatureText, publicKeyText);
  if (!comment) {
    if (required) return fail(std::move(comment).error());
    return {};
  }
  const VersionStatement statement = readVersionStatement(*comment);
  for (const auto& version : statement.versions) {
    if (!sameVersion(version, offeredVersion)) {
      return fail(minisignError("the signed version " + version + " is not the offered version " +
                                std::string(offeredVersion)));
    }
  }
  for (const auto& platform : statement.platforms) {
    if (platform != platformKey) {
      return fail(
          minisignError("the signed platform " + platform + " is not this platform, " + std::string(platformKey)));
    }
  }
  if (required && statement.versions.empty()) return fail(minisignError("the signature states no version"));
  if (required && statement.platforms.empty()) return fail(minisignError("the signature states no platform"));
  return {};
}

}  // namespace kestav::update
