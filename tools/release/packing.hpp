#pragma once
// The update archive: a ZIP of a release folder, laid out as the shell's install
// routes expect, and checked with the shell's own unpacking before it is kept.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace kestav::release {

enum class Target { Linux, Windows };

struct RouteOptions {
  Target target = Target::Linux;
  // The Linux route replaces the running executable with the top-level file of
  // the same name.
  std::string executableName = "kestav-admin";
};

struct PackedArchive {
  std::vector<std::uint8_t> bytes;
  std::size_t entries = 0;
};

// Every file and folder below `folder`, in name order. Refuses what the archive
// cannot carry the way the shell unpacks it: links, special files, names that are
// not UTF-8 or that the shell would refuse or read differently.
Result<PackedArchive> packFolder(const std::filesystem::path& folder);

// What the shell would do with `archive`: unpacks it with the shell's own code into
// a scratch folder (removed afterwards) and applies the install route's choice.
// Gives a one-line description of the route, or why nothing would be installed.
Result<std::string> checkInstallable(std::span<const std::uint8_t> archive, const RouteOptions& options);

struct Installable {
  std::string description;  // as checkInstallable gives it
  // The top-level file the route runs or puts in place: on Windows the installer, on
  // Linux the program (empty when the archive has none) and the .deb (or empty).
  std::string installerName;
  std::string packageName;
};
// The same, unpacked into `folder` (empty, kept), for a closer look at what it holds.
Result<Installable> unpackInstallable(std::span<const std::uint8_t> archive, const RouteOptions& options,
                                      const std::filesystem::path& folder);

}  // namespace kestav::release
