#pragma once
// The last step of an update: unpack the verified archive and hand it to its
// installer, by the route chosen before the user was asked (install_route). On
// Windows that starts an installer, after which the caller ends this process (exit
// code 0) so that the installer can replace its files. On Linux a top-level file named
// like the running executable replaces it, or the archive's .deb is installed through
// the package tools; either way the extraction folder is removed once done.

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "update/install_route.hpp"
#include "update/updater_error.hpp"

namespace kestav::update {

enum class InstallOutcome {
  Installed,         // the running executable was replaced (not on Windows)
  PackageInstalled,  // the package tools installed the new release: the caller starts it now
  InstallerStarted,  // Windows: the caller must now end this process with exit code 0
  NothingToInstall,  // no installer (on Windows the unpacked files stay in the extraction folder)
  // The run was given up and its one line written to standard error; the caller
  // reports nothing further, neither an error nor the restart question.
  Abandoned,
};

struct InstallRequest {
  InstallRoute route;
  bool withElevatedTask = false;  // Windows
  std::string version;            // the offered release: the package route installs only that version
};

// Runs on the update worker.
UpdateResult<InstallOutcome> installFromArchive(std::span<const std::uint8_t> archiveBytes,
                                                const InstallRequest& request, const Settings& settings,
                                                platform::SystemServices& system);

}  // namespace kestav::update
