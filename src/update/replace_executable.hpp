#pragma once
// Replacing the running executable in place (not on Windows, which runs the installer
// an archive carries): the new program is copied beside the old one, synced, and
// renamed over it, so that the folder holds the old program or the new one whenever
// the process is killed or the machine stops.

#include <filesystem>

#include "update/updater_error.hpp"

namespace kestav::update {

// Replaces `executable` by a copy of `replacement` with the old file's permissions.
// Staging copies (".<name>.update-" + 6 letters or digits, plain files) that an
// interrupted earlier run left in the folder are removed first. Failures: `Io` with
// the system's description ("No space left on device"); the old program stays.
UpdateResult<void> replaceExecutable(const std::filesystem::path& executable, const std::filesystem::path& replacement);

}  // namespace kestav::update
