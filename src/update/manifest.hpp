#pragma once
// The update manifest an update server answers with (`InnerRemoteRelease`, with
// `ReleaseManifestPlatform` entries) and its validation. The failure texts reach the
// page after "JSON error: ", so their wording and the order of the checks are fixed.

#include <map>
#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/semver.hpp"
#include "support/url.hpp"
#include "update/rfc3339.hpp"

namespace kestav::update {

struct ReleaseManifestPlatform {
  Url url;
  std::string signature;
  bool withElevatedTask = false;
};

struct InnerRemoteRelease {
  SemVer version;  // leading "v"s removed
  std::optional<std::string> notes;
  std::optional<DateTime> pubDate;
  // Platform-map form when present (keys like "linux-x86_64"); the flat fields
  // below are then ignored.
  std::optional<std::map<std::string, ReleaseManifestPlatform>> platforms;
  // Flat form: both set whenever `platforms` is absent.
  std::optional<Url> url;
  std::optional<std::string> signature;
  bool withElevatedTask = false;
};

// Validates a parsed answer body. The error text is the detail, without "JSON error: ".
Result<InnerRemoteRelease> parseRelease(const json::Parsed& parsed);

}  // namespace kestav::update
