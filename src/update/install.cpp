#include "update/install.hpp"

#include <system_error>

#include "support/process_exit.hpp"
#include "update/package_install.hpp"
#include "update/replace_executable.hpp"
#include "update/unpack.hpp"
#include "update/utf8_path.hpp"
#include "update/windows_route.hpp"

namespace kestav::update {
namespace fs = std::filesystem;
namespace {

UpdateResult<std::vector<std::string>> listTopLevel(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  // Construction and increments report through the same `ec`, so a failure at either point ends
  // the loop and the check after it refuses a partial listing. The order of the names is whatever
  // the directory iteration gives.
  fs::directory_iterator it(directory, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto name = tryUtf8FromPath(it->path().filename());
    if (!name) return fail(ioError("file name is not valid Unicode"));
    names.push_back(*name);
  }
  if (ec) return fail(ioError(ec.message()));
  return names;
}

UpdateResult<InstallOutcome> installOnWindows(const fs::path& extracted, bool withElevatedTask,
                                              const Settings& settings, platform::SystemServices& system) {
  return listTopLevel(extracted)
      .and_then([&](std::vector<std::string> names) {
        const WindowsRouteInput input{extracted, std::move(names), withElevatedTask,
                                      system.environmentVariable("SYSTEMROOT")};
        return runWindowsRoute(input, settings.updater, system);
      })
      .transform([](const RouteOutcome& outcome) {
        switch (outcome.end) {
          case RouteEnd::InstallerStarted: return InstallOutcome::InstallerStarted;
          case RouteEnd::NothingToInstall: return InstallOutcome::NothingToInstall;
          // Being abandoned is a success value, not an error: its line is written below and the
          // caller has nothing left to report.
          case RouteEnd::Abandoned: break;
        }
        diagnostic(outcome.diagnostic);
        return InstallOutcome::Abandoned;
      });
}

// The archive carries the new executable itself, under the same name.
UpdateResult<InstallOutcome> installInPlace(const fs::path& extracted, const fs::path& executable) {
  const fs::path replacement = extracted / executable.filename();
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(replacement, ec))) return InstallOutcome::NothingToInstall;
  return replaceExecutable(executable, replacement).transform([] { return InstallOutcome::Installed; });
}

// The Linux routes wait for their installation, so nothing runs from the folder afterwards.
class RemovedWhenDone {
 public:
  explicit RemovedWhenDone(fs::path folder) : folder_(std::move(folder)) {}
  ~RemovedWhenDone() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  RemovedWhenDone(const RemovedWhenDone&) = delete;
  RemovedWhenDone& operator=(const RemovedWhenDone&) = delete;

 private:
  fs::path folder_;
};

UpdateResult<InstallOutcome> installOnLinux(const fs::path& extracted, const InstallRequest& request,
                                            platform::SystemServices& system) {
  const RemovedWhenDone removed(extracted);
  if (request.route.kind == InstallRouteKind::Package) {
    return installPackage(extracted, request.route, request.version, system).transform([] {
      return InstallOutcome::PackageInstalled;
    });
  }
  return installInPlace(extracted, request.route.executable);
}

}  // namespace

UpdateResult<InstallOutcome> installFromArchive(std::span<const std::uint8_t> archiveBytes,
                                                const InstallRequest& request, const Settings& settings,
                                                platform::SystemServices& system) {
  return unpackArchive(archiveBytes, system.tempDir()).and_then([&](const fs::path& extracted) {
    if (request.route.kind == InstallRouteKind::Windows) {
      return installOnWindows(extracted, request.withElevatedTask, settings, system);
    }
    return installOnLinux(extracted, request, system);
  });
}

}  // namespace kestav::update
