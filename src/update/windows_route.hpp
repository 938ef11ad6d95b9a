#pragma once
// Carries out the Windows installation plan through the platform seam: starts the
// executable installer, the elevated scheduled task or PowerShell with Windows
// Installer. Ending the process afterwards is left to the caller, so this part can
// run (and be tested) on any system.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "update/updater_error.hpp"

namespace kestav::update {

struct WindowsRouteInput {
  std::filesystem::path extractionDirectory;
  std::vector<std::string> topLevelNames;  // UTF-8, in the order the listing gave them
  bool withElevatedTask = false;
  std::optional<std::string> systemRoot;  // SYSTEMROOT; none when missing or not Unicode
};

enum class RouteEnd {
  InstallerStarted,  // the shell must now end with exit code 0
  NothingToInstall,  // no installer at the top level
  Abandoned,         // given up; `diagnostic` is the one line for standard error
};
struct RouteOutcome {
  RouteEnd end = RouteEnd::NothingToInstall;
  std::string diagnostic;
};

// Runs on the worker of the update run; waits only for the two task-tool runs.
UpdateResult<RouteOutcome> runWindowsRoute(const WindowsRouteInput& input, const UpdaterSettings& updater,
                                           platform::SystemServices& system);

}  // namespace kestav::update
