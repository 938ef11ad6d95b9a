#pragma once
// The update manifest the update server answers the shell's check with, in the flat
// form (one archive) or the platform-map form (one archive per "target-arch").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "support/semver.hpp"

namespace kestav::release {

struct ManifestArchive {
  std::optional<std::string> platform;  // "windows-x86_64"; none in the flat form
  std::string url;
  std::string signature;  // base64 of the minisign signature file
  bool withElevatedTask = false;
};

struct ManifestInput {
  std::string version;  // leading "v"s allowed; written in canonical form
  std::optional<std::string> notes;
  std::string pubDate;                    // RFC 3339
  std::vector<ManifestArchive> archives;  // one without platform, or one or more with
};

// A release's version as the manifest reads it: leading "v"s dropped, then Semantic
// Versioning. The error names `option`.
Result<SemVer> releaseVersion(std::string_view text, std::string_view option = "--version");

// A platform key the shell looks up ("windows-x86_64"): a known target and arch.
Status checkPlatformKey(std::string_view key, std::string_view option = "--platform");

// The manifest's JSON text, after the shell's own manifest reader has accepted it.
Result<std::string> writeManifest(const ManifestInput& input);

// The current time as RFC 3339 in UTC, to the second.
std::string nowRfc3339();

}  // namespace kestav::release
