#include "update/package_install.hpp"

#include <algorithm>
#include <system_error>

#include "update/private_path.hpp"
#include "update/utf8_path.hpp"

namespace kestav::update {
namespace fs = std::filesystem;
namespace {

constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) result.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return result;
}

std::string field(std::string_view output, std::string_view name) {
  const std::string prefix = std::string(name) + ": ";
  for (const std::string_view line : lines(output)) {
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
  }
  return {};
}

// Names as dpkg gives them to package files: no separator, space or option sign.
bool isPlainPackageFileName(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.front() == '.') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '+' || c == '~' || c == '-';
    if (!plain) return false;
  }
  return true;
}

UpdateResult<fs::path> findPackageFile(const fs::path& extracted) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(extracted, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto name = tryUtf8FromPath(it->path().filename());
    if (name && fs::is_regular_file(it->symlink_status(ec))) files.push_back(*name);
  }
  if (ec) return fail(ioError(ec.message()));
  return choosePackageFile(std::move(files)).transform([&](const std::string& name) { return extracted / name; });
}

// The archive's package must be the one installed here, at the version the user was
// offered: apt-get would otherwise install another product, or take a package that is
// already installed as done and leave the same version to be offered again.
UpdateResult<void> checkPackageFields(const fs::path& deb, const InstallRoute& route, std::string_view version,
                                      platform::SystemServices& system) {
  const auto read = system.runProcess(route.tools.dpkgDeb, {"--field", utf8FromPath(deb), "Package", "Version"}, true);
  if (!read) return fail(ioError(utf8FromPath(route.tools.dpkgDeb) + ": " + read.error().text));
  const std::string name = utf8FromPath(deb.filename());
  if (read->exitCode != 0) {
    const auto said = lines(read->output);
    return fail(hostApiError("the update archive's " + name + " is no package dpkg can read" +
                             (said.empty() ? std::string() : ": " + std::string(said.back()))));
  }
  const std::string package = field(read->output, "Package");
  const std::string packageVersion = field(read->output, "Version");
  if (package != route.package || packageVersion != version) {
    return fail(hostApiError("the update archive's " + name + " is " + package + " " + packageVersion + ", not " +
                             route.package + " " + std::string(version)));
  }
  return {};
}

UpdateResult<void> checkInstalledVersion(const InstallRoute& route, std::string_view version,
                                         platform::SystemServices& system) {
  const auto shown = system.runProcess(route.tools.dpkgQuery,
                                       {"--show", "--showformat=${Version} ${db:Status-Abbrev}", route.package}, true);
  const std::string expected = std::string(version) + " ii";
  if (shown && shown->exitCode == 0 && !lines(shown->output).empty() && lines(shown->output).front() == expected) {
    return {};
  }
  const std::string recorded =
      shown && !lines(shown->output).empty() ? std::string(lines(shown->output).front()) : std::string("nothing");
  return fail(ioError("the installation ended, but dpkg records " + route.package + " as " + recorded));
}

}  // namespace

UpdateResult<std::string> choosePackageFile(std::vector<std::string> topLevelFiles) {
  std::vector<std::string> found;
  for (auto& name : topLevelFiles) {
    if (name.ends_with(".deb")) found.push_back(std::move(name));
  }
  std::sort(found.begin(), found.end());
  if (found.empty()) return fail(hostApiError("the update archive holds no .deb package at its top level"));
  if (found.size() > 1) {
    return fail(
        hostApiError("the update archive holds more than one .deb package (" + found[0] + ", " + found[1] + ")"));
  }
  if (!isPlainPackageFileName(found.front())) {
    return fail(hostApiError("the update archive's package has an unusual name: " + found.front()));
  }
  return std::move(found.front());
}

std::vector<std::string> packageInstallArguments(const PackageTools& tools, const fs::path& package) {
  return {utf8FromPath(tools.aptGet), "install", "--yes", "--no-remove", utf8FromPath(package)};
}

UpdateResult<void> installationResult(const platform::ProcessResult& ran, std::string_view what) {
  const std::string notInstalled = std::string(what) + " was not installed: ";
  if (ran.exitCode == 0) return {};
  if (ran.exitCode == kPkexecDismissed) return fail(ioError(notInstalled + "the authentication was dismissed"));
  if (ran.exitCode == kPkexecNotAuthorized) {
    return fail(ioError(notInstalled + "pkexec could not obtain the authorization to install it"));
  }
  // apt-get's own error lines begin "E: "; the last one says why.
  std::string why = "apt-get ended with exit code " + std::to_string(ran.exitCode);
  for (const std::string_view line : lines(ran.output)) {
    if (line.starts_with("E: ")) why = "apt-get: " + std::string(line.substr(3));
  }
  return fail(ioError(notInstalled + why));
}

UpdateResult<void> installPackage(const fs::path& extracted, const InstallRoute& route, std::string_view version,
                                  platform::SystemServices& system) {
  auto deb = findPackageFile(extracted);
  if (!deb) return fail(std::move(deb).error());
  // The elevated program reads the file by a path no other user can change on the way
  // (checked again here: the folder may have changed since the route was chosen).
  const auto folder = checkPrivateFolder(extracted);
  if (!folder) return fail(ioError("the package lies in " + folder.error().text));
  const fs::path package = *folder / deb->filename();
  if (auto fields = checkPackageFields(package, route, version, system); !fields) return fields;

  const std::string what = route.package + " " + std::string(version);
  const auto ran = system.runProcess(route.tools.pkexec, packageInstallArguments(route.tools, package), true);
  if (!ran) return fail(ioError(what + " was not installed: " + ran.error().text));
  if (auto installed = installationResult(*ran, what); !installed) return installed;
  return checkInstalledVersion(route, version, system);
}

}  // namespace kestav::update
