#pragma once
// The package route of a Linux update: the verified archive's .deb is handed to apt-get,
// elevated by pkexec (which raises the system's authentication dialog), and the update
// thread waits until the installation has ended. dpkg then records the new version.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "update/install_route.hpp"
#include "update/updater_error.hpp"

namespace kestav::update {

// The elevated command, built from the package's path alone: pkexec runs apt-get on
// exactly that file (a path, so apt-get reads no package name or option in it).
std::vector<std::string> packageInstallArguments(const PackageTools& tools, const std::filesystem::path& package);

// The archive's package: the one name ending in ".deb" among its top-level plain files,
// a name as dpkg gives package files. Fails (`HostApi`) on none, several or an unusual name.
UpdateResult<std::string> choosePackageFile(std::vector<std::string> topLevelFiles);

// What a finished installation means: success, or the reason it failed, from pkexec's
// documented exit codes (126: the authentication dialog was dismissed; 127: no
// authorisation) or apt-get's own, with apt-get's last error line.
UpdateResult<void> installationResult(const platform::ProcessResult& ran, std::string_view what);

// Installs the one top-level .deb of `extracted`, which must be the package that owns
// the running program, at the offered version. Returns once dpkg records it installed.
UpdateResult<void> installPackage(const std::filesystem::path& extracted, const InstallRoute& route,
                                  std::string_view version, platform::SystemServices& system);

}  // namespace kestav::update
