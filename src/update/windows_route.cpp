#include "update/windows_route.hpp"

#include <algorithm>

#include "update/elevated_install.hpp"
#include "update/install_plan.hpp"
#include "update/utf8_path.hpp"

namespace kestav::update {
namespace fs = std::filesystem;
namespace {

RouteOutcome started() { return {RouteEnd::InstallerStarted, {}}; }
RouteOutcome abandoned(std::string_view what, std::string_view why) {
  return {RouteEnd::Abandoned, std::string(what) + ": " + std::string(why)};
}

Status startCommand(platform::SystemServices& system, const ProcessCommand& command) {
  return system.startProcess(pathFromUtf8(command.program), command.args);
}

// The scheduled-task route. None: the task is not usable here and the normal
// route follows (with `package` moved when the task ran and failed).
std::optional<RouteOutcome> tryElevatedTask(fs::path& package, const WindowsRouteInput& input,
                                            platform::SystemServices& system) {
  const auto executable = system.currentExecutable();
  if (!executable) return std::nullopt;
  const auto task = elevatedTaskFor(*executable, input.extractionDirectory);
  if (!task) return std::nullopt;

  const ProcessCommand query = taskQueryCommand(*task);
  const auto queried = system.runProcess(pathFromUtf8(query.program), query.args, true);
  if (!queried || queried->exitCode != 0) return std::nullopt;

  if (auto moved = system.moveFile(package, task->packagePath); !moved) {
    return abandoned("Unable to move update MSI", moved.error().text);
  }
  // The package's own signature goes beside it: the task installs only what it verifies.
  const std::string signatureName = utf8FromPath(package.filename()) + std::string(kPackageSignatureSuffix);
  if (std::find(input.topLevelNames.begin(), input.topLevelNames.end(), signatureName) != input.topLevelNames.end()) {
    fs::path signatureTarget = task->packagePath;
    signatureTarget += std::string(kPackageSignatureSuffix);
    if (auto moved = system.moveFile(input.extractionDirectory / pathFromUtf8(signatureName), signatureTarget);
        !moved) {
      return abandoned("Unable to move update MSI", moved.error().text);
    }
  }
  // The package now lives only at the task's path; should the task fail, the
  // normal route installs it from there.
  package = task->packagePath;

  const ProcessCommand run = taskRunCommand(*task);
  const auto ran = system.runProcess(pathFromUtf8(run.program), run.args, false);
  if (!ran) return abandoned("failed to start updater task", ran.error().text);
  if (ran->exitCode == 0) return started();
  return std::nullopt;
}

UpdateResult<RouteOutcome> installPackage(fs::path package, const WindowsRouteInput& input,
                                          const UpdaterSettings& updater, platform::SystemServices& system) {
  if (input.withElevatedTask) {
    if (auto outcome = tryElevatedTask(package, input, system)) return *outcome;
  }
  const auto executable = system.currentExecutable();
  if (!executable) return fail(ioError(executable.error().text));

  const std::string packagePath = utf8FromPath(package);
  const std::string logPath = utf8FromPath(input.extractionDirectory / pathFromUtf8(kInstallLogName));
  const auto msiArgs = msiArguments(updater);
  const auto powershell =
      powershellInstallCommand(input.systemRoot, packagePath, utf8FromPath(*executable), msiArgs, logPath);
  if (!startCommand(system, powershell)) {
    // Without PowerShell nobody restarts the shell afterwards; the installation
    // itself still matters more. A failure here is not reported: we end anyway.
    (void)startCommand(system, msiexecInstallCommand(input.systemRoot, packagePath, msiArgs, logPath));
  }
  return started();
}

}  // namespace

UpdateResult<RouteOutcome> runWindowsRoute(const WindowsRouteInput& input, const UpdaterSettings& updater,
                                           platform::SystemServices& system) {
  const auto choice = chooseInstaller(input.topLevelNames);
  if (!choice) return RouteOutcome{RouteEnd::NothingToInstall, {}};
  const fs::path installer = input.extractionDirectory / pathFromUtf8(input.topLevelNames[choice->index]);

  if (choice->kind == InstallerKind::Package) return installPackage(installer, input, updater, system);

  const auto startedInstaller = system.startProcess(installer, executableInstallerArguments(updater));
  if (!startedInstaller) return abandoned("installer failed to start", startedInstaller.error().text);
  return started();
}

}  // namespace kestav::update
