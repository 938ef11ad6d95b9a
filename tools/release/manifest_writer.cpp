#include "manifest_writer.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <set>
#include <string_view>

#include "support/base64.hpp"
#include "support/json.hpp"
#include "support/semver.hpp"
#include "support/url.hpp"
#include "update/check.hpp"
#include "update/manifest.hpp"
#include "update/rfc3339.hpp"
#include "update/updater_error.hpp"

namespace kestav::release {
namespace {

template <std::size_t N>
bool oneOf(std::string_view value, const std::array<std::string_view, N>& names) {
  for (const auto name : names) {
    if (value == name) return true;
  }
  return false;
}

Status checkArchive(const ManifestArchive& archive) {
  const std::string where = archive.platform ? " (" + *archive.platform + ")" : "";
  if (toValidUtf8(archive.url) != archive.url) return fail("--url" + where + " is not valid UTF-8");
  auto url = Url::parse(archive.url);
  if (!url) return fail("--url " + archive.url + where + " is not an absolute URL: " + url.error().text);
  if (url->scheme() != "https" && url->scheme() != "http") {
    return fail("--url " + archive.url + where + ": the shell downloads over https or http only");
  }
  auto decoded = base64::decodePadded(archive.signature);
  if (!decoded)
    return fail("the shell would refuse the signature" + where + ": " + update::base64Error(decoded.error().text).text);
  if (!decoded->starts_with("untrusted comment:") || decoded->find("\ntrusted comment: ") == std::string::npos) {
    return fail("the signature" + where + " is not a minisign signature file");
  }
  return {};
}

}  // namespace

Result<SemVer> releaseVersion(std::string_view text, std::string_view option) {
  std::string_view versionText = text;
  while (versionText.starts_with('v')) versionText.remove_prefix(1);
  auto version = SemVer::parse(versionText);
  if (!version) {
    return fail(std::string(option) + " " + std::string(text) + " is not a semantic version: " + version.error().text);
  }
  return version;
}

Status checkPlatformKey(std::string_view key, std::string_view option) {
  const auto dash = key.find('-');
  if (dash == std::string_view::npos || !oneOf(key.substr(0, dash), update::kTargets) ||
      !oneOf(key.substr(dash + 1), update::kArchs)) {
    return fail(std::string(option) + " " + std::string(key) +
                ": the shell looks up target-arch, with target linux, darwin or windows and arch x86, x86_64, arm or "
                "aarch64 (for example windows-x86_64)");
  }
  return {};
}

std::string nowRfc3339() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

Result<std::string> writeManifest(const ManifestInput& input) {
  auto version = releaseVersion(input.version);
  if (!version) return fail(std::move(version).error());
  if (auto date = update::parseRfc3339(input.pubDate); !date) {
    return fail("--pub-date " + input.pubDate + " is not an RFC 3339 date-time: " + date.error().text);
  }
  if (input.notes && toValidUtf8(*input.notes) != *input.notes) return fail("--notes is not valid UTF-8");
  if (input.archives.empty()) return fail("the manifest needs --url and --signature");
  const bool platformMap = input.archives.front().platform.has_value();
  std::set<std::string> keys;
  for (const auto& archive : input.archives) {
    if (archive.platform.has_value() != platformMap || (!platformMap && input.archives.size() > 1)) {
      return fail("give either one --url and --signature, or each after its own --platform");
    }
    if (archive.platform) {
      if (auto known = checkPlatformKey(*archive.platform); !known) return fail(known.error());
      if (!keys.insert(*archive.platform).second) return fail("--platform " + *archive.platform + " is given twice");
    }
    if (auto checked = checkArchive(archive); !checked) return fail(checked.error());
  }

  json::Value manifest = json::Value::object();
  manifest["version"] = version->text();
  if (input.notes) manifest["notes"] = *input.notes;
  manifest["pub_date"] = input.pubDate;
  auto describe = [](const ManifestArchive& archive) {
    json::Value entry = json::Value::object();
    entry["url"] = archive.url;
    entry["signature"] = archive.signature;
    if (archive.withElevatedTask) entry["with_elevated_task"] = true;
    return entry;
  };
  if (platformMap) {
    json::Value platforms = json::Value::object();
    for (const auto& archive : input.archives) platforms[*archive.platform] = describe(archive);
    manifest["platforms"] = std::move(platforms);
  } else {
    manifest.update(describe(input.archives.front()));
  }

  const std::string text = manifest.dump(2, ' ', false) + "\n";
  // The last word is the shell's: its own reader must accept the text as written.
  auto parsed = json::parse(text);
  if (!parsed) return fail("the shell would refuse this manifest: " + update::hostApiError(parsed.error().text).text);
  if (auto release = update::parseRelease(*parsed); !release) {
    return fail("the shell would refuse this manifest: " + update::jsonError(release.error().text).text);
  }
  return text;
}

}  // namespace kestav::release
