#pragma once
// Deployment values, compiled in from CMake cache variables, and the release's version,
// from the CMake project (see cmake/deployment.cmake).

#include <string_view>

namespace kestav::deployment {
extern const std::string_view appOrigin;      // KESTAV_APP_ORIGIN
extern const std::string_view updaterPubkey;  // KESTAV_UPDATER_PUBKEY
extern const std::string_view version;        // project(... VERSION)
extern const bool requireSignedVersion;       // KESTAV_REQUIRE_SIGNED_VERSION

// The values above are views into one text, the deployment record, so the program
// carries it whole, and the release tool reads from a built shell what it really
// verifies updates with (kestav-release check):
//   kRecordStart, then one "name=value\n" line per field (kRecordFields), then kRecordEnd.
inline constexpr std::string_view kRecordStart = "\n[kestav deployment record]\n";
inline constexpr std::string_view kRecordEnd = "[end of kestav deployment record]\n";
inline constexpr std::string_view kOriginField = "appOrigin";
inline constexpr std::string_view kPubkeyField = "updater.pubkey";
inline constexpr std::string_view kRequireSignedVersionField = "updater.requireSignedVersion";  // "yes" or "no"
inline constexpr std::string_view kVersionField = "version";

// The value of field `name` in a record's text; empty when it has none.
constexpr std::string_view recordField(std::string_view record, std::string_view name) {
  for (std::size_t at = 0; at < record.size();) {
    const std::size_t end = record.find('\n', at);
    const std::string_view line = record.substr(at, end == std::string_view::npos ? end : end - at);
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=') {
      return line.substr(name.size() + 1);
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return {};
}
}  // namespace kestav::deployment
