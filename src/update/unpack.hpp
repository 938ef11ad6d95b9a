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

// What one file or folder takes on disk at the least, as the unpacking bound counts it.
inline constexpr std::uint64_t kUnpackBlockBytes = 4096;

// How much one archive may unpack to. A signed archive is the publisher's, but deflate
// packs 1 GiB of zeros into 1 MiB, and a name of a few bytes makes a folder, so the
// download's own limit (512 MiB) says little about the disk it takes. An update archive
// carries an installer or an executable, compressed already, in a few files: it unpacks
// to about its own size, well within these.
struct UnpackLimits {
  // What the unpacked tree takes on disk: every file and every folder it makes (named by
  // an entry or only as the parent of one) counts as at least one block of
  // kUnpackBlockBytes, and a file's bytes in whole blocks. The files and folders are
  // counted before anything is written; the bytes as they are written (not taken from the
  // sizes the archive declares). Reaching past it ends unpacking before those bytes are
  // written, and the entry being written is removed again.
  std::uint64_t maxTotalBytes = std::uint64_t{2} << 30;  // 2 GiB
  // Entries, folders included; checked before anything is written.
  std::size_t maxEntries = 10'000;
  // Components of one entry's name ("a/b/c" has 3), checked before anything is written:
  // a release needs a few, and each one more can be one folder more.
  std::size_t maxDepth = 64;
};

// Writes every entry below `directory`, in central-directory order, after every name,
// its depth, the number of entries and the least their files and folders take have been
// checked; CRCs are verified while reading.
// Failures: `HostApi`, among them "Archive has more than 10000 entries",
// "Archive entry name has more than 64 components" and "Archive unpacks to more than
// 2147483648 bytes" (with the limits' figures).
UpdateResult<void> extractArchive(std::span<const std::uint8_t> archiveBytes, const std::filesystem::path& directory,
                                  const UnpackLimits& limits = {});

// Both of the above; returns the extraction folder.
UpdateResult<std::filesystem::path> unpackArchive(std::span<const std::uint8_t> archiveBytes,
                                                  const std::filesystem::path& tempDir,
                                                  const UnpackLimits& limits = {});

}  // namespace kestav::update
