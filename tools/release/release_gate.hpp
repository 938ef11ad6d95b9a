#pragma once
// The release gate: refuses a release that the shells it goes to would reject, or
// that would strand them (a new shell that could take no later update). It reads the
// manifest with the shell's own reader, unpacks the archive with the shell's own
// code, takes the update key, version and statement rule from the shell the archive
// carries (and from shells already shipped), and checks the rest with Debian's tools.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace kestav::release {

struct GateInput {
  std::filesystem::path archive;
  std::filesystem::path manifest;
  // The archive's entry in the manifest ("windows-x86_64"); none: the only entry.
  std::optional<std::string> platform;
  std::string executableName = "kestav-admin";  // the shell's program, ".exe" added on Windows
  std::vector<std::filesystem::path> shippedShells;
  std::optional<std::filesystem::path> caFile;  // Authenticode roots besides the system's
  std::optional<std::string> url;               // must serve exactly the archive's bytes
};

// One line per thing that holds; the error is the one line that says why the release
// is refused.
Result<std::vector<std::string>> checkRelease(const GateInput& input);

}  // namespace kestav::release
