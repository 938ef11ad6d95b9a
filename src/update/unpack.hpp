#pragma once
// Unpacking a verified update archive (ZIP, read from memory) into a fresh folder
// of the temporary directory, where the installer will run from after the shell
// has ended; the folder is therefore never deleted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "update/updater_error.hpp"

namespace kestav::update {

// Creates `tempDir`/".tmp" + 6 random letters and digits, drawing again while the
// name is taken. Other failures: `Io` with the path.
UpdateResult<std::filesystem::path> createExtractionDirectory(const std::filesystem::path& tempDir);

// Where an entry goes, relative to the extraction folder; none for names that are
// absolute, have a drive or root, or contain "..". "/" and "\" both separate.
struct EntryTarget {
  std::filesystem::path relative;  // empty for a directory entry naming the folder itself
  bool directory = false;          // the name ends in "/" or "\"
};
std::optional<EntryTarget> entryTarget(std::string_view name);

// Writes every entry below `directory`, in central-directory order, after every
// name has been checked; CRCs are verified while reading. Failures: `HostApi`.
UpdateResult<void> extractArchive(std::span<const std::uint8_t> archiveBytes, const std::filesystem::path& directory);

// Both of the above; returns the extraction folder.
UpdateResult<std::filesystem::path> unpackArchive(std::span<const std::uint8_t> archiveBytes,
                                                  const std::filesystem::path& tempDir);

}  // namespace kestav::update
