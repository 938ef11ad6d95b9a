#pragma once
// The last step of an update: unpack the verified archive and hand it to its
// installer. On Windows that starts an installer, after which the caller ends this
// process (exit code 0) so that the installer can replace its files; elsewhere a
// top-level file named like the running executable replaces it.

#include <cstdint>
#include <span>

#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "update/updater_error.hpp"

namespace kestav::update {

enum class InstallOutcome {
  Installed,         // the running executable was replaced (not on Windows)
  InstallerStarted,  // Windows: the caller must now end this process with exit code 0
  NothingToInstall,  // no installer; the unpacked files stay in the extraction folder
  // The run was given up and its one line written to standard error; the caller
  // reports nothing further, neither an error nor the restart question.
  Abandoned,
};

// Runs on the update worker.
UpdateResult<InstallOutcome> installFromArchive(std::span<const std::uint8_t> archiveBytes, bool withElevatedTask,
                                                const Settings& settings, platform::SystemServices& system);

}  // namespace kestav::update
