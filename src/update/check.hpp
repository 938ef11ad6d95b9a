#pragma once
// The update check: asks the update endpoints in turn for a release manifest and
// says whether it is newer than the running version. Shows and emits nothing itself.
//
// Blocks on the network; run it on a worker thread. Concurrent checks are independent.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/semver.hpp"
#include "support/url.hpp"
#include "update/http_client.hpp"
#include "update/rfc3339.hpp"
#include "update/updater_error.hpp"

namespace kestav::update {

struct UpdateOffer {
  bool shouldUpdate = false;  // the release is newer than the running version
  std::string version;        // canonical text, leading "v" gone
  SemVer currentVersion;
  std::optional<DateTime> date;
  std::optional<std::string> body;  // release notes
  Url downloadUrl;
  std::string signature;
  bool withElevatedTask = false;
  std::string target;
};

// A check answer may decode to at most this many bytes (1 MiB). A manifest is a few KB:
// a version, a date, notes, and a URL and a signature per platform. A larger answer is
// no manifest, and a small compressed one can decode to gigabytes; it ends the check
// with a HostApi error, like any other body that cannot be read.
inline constexpr std::size_t kMaxCheckAnswerBytes = std::size_t{1} << 20;

struct CheckOptions {
  HttpOptions http;  // the product uses the defaults; maxBodyBytes none means kMaxCheckAnswerBytes
  // The running executable's path (the platform's currentExecutable()); its failure
  // ends the check with an Io error. None: not asked.
  std::function<Result<std::filesystem::path>()> currentExecutable;
  // The signed version statement of a newer release is read with this key before the
  // offer is made (update/version_statement.hpp); none: not read.
  struct VersionStatementRule {
    std::string publicKeyText;
    bool required = false;  // a signature that states no version and platform is refused
  };
  std::optional<VersionStatementRule> versionStatement;
};

// The target and arch names a check accepts; the manifest's platform key joins them
// with "-" ("windows-x86_64").
inline constexpr std::array<std::string_view, 3> kTargets = {"linux", "darwin", "windows"};
inline constexpr std::array<std::string_view, 4> kArchs = {"x86", "x86_64", "arm", "aarch64"};

// `target` and `arch` are the platform's names ("linux", "x86_64"); the manifest's
// platform key is target + "-" + arch.
UpdateResult<UpdateOffer> check(const std::vector<Url>& endpoints, const SemVer& currentVersion,
                                std::string_view target, std::string_view arch, const CheckOptions& options = {});

// An endpoint template as stored (braces percent-encoded) with every "%XX" decoded.
std::string decodeEndpointTemplate(const Url& endpoint);

// Fills "{{current_version}}", then "{{target}}", then "{{arch}}", every occurrence.
std::string fillEndpointTemplate(std::string_view decodedTemplate, const SemVer& currentVersion,
                                 std::string_view target, std::string_view arch);

}  // namespace kestav::update
