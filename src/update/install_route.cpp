#include "update/install_route.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

#include "update/private_path.hpp"
#include "update/utf8_path.hpp"

namespace kestav::update {
namespace fs = std::filesystem;
namespace {

bool isExecutableFile(const fs::path& program) {
#ifdef _WIN32
  (void)program;
  return false;
#else
  std::error_code ec;
  return fs::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0;
#endif
}

// A rename into the folder needs write and search permission on it.
bool folderIsWritable(const fs::path& executable) {
#ifdef _WIN32
  (void)executable;
  return false;
#else
  const fs::path folder = executable.has_parent_path() ? executable.parent_path() : ".";
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

// Folders that the /usr merge made links into /usr.
constexpr std::string_view kMergedFolders[] = {"/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/"};

std::string escapePattern(std::string_view path) {
  std::string escaped;
  for (const char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string otherSideOfUsrMerge(std::string_view path) {
  for (const std::string_view folder : kMergedFolders) {
    if (path.starts_with(folder)) return "/usr" + std::string(path);
    if (path.starts_with("/usr") && path.substr(4).starts_with(folder)) return std::string(path.substr(4));
  }
  return {};
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

UpdaterError cannotInstall(std::string_view why) {
  return builderError("cannot install updates here: " + std::string(why));
}

}  // namespace

std::vector<std::string> packageSearchArguments(const fs::path& executable) {
  const std::string path = utf8FromPath(executable);
  std::vector<std::string> args{"--search", escapePattern(path)};
  if (auto other = otherSideOfUsrMerge(path); !other.empty()) args.push_back(escapePattern(other));
  return args;
}

std::string packageOwning(std::string_view searchOutput, const fs::path& executable) {
  const std::string path = utf8FromPath(executable);
  const std::string other = otherSideOfUsrMerge(path);
  while (!searchOutput.empty()) {
    const std::size_t end = searchOutput.find('\n');
    const std::string_view line = trimmed(searchOutput.substr(0, end));
    searchOutput.remove_prefix(end == std::string_view::npos ? searchOutput.size() : end + 1);
    // "pkg1, pkg2: /path"; a diversion reads "diversion by pkg from: /path".
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || line.starts_with("diversion by ")) continue;
    const std::string_view owned = line.substr(colon + 2);
    if (owned != path && (other.empty() || owned != other)) continue;
    std::string_view package = line.substr(0, colon);
    package = package.substr(0, package.find(", "));
    return std::string(package.substr(0, package.find(':')));
  }
  return {};
}

UpdateResult<InstallRoute> chooseInstallRoute(platform::SystemServices& system, const PackageTools& tools) {
  InstallRoute route;
  route.tools = tools;
  if (system.osTarget() == "windows") return route;

  const auto executable = system.currentExecutable();
  if (!executable) return fail(ioError(executable.error().text));
  route.executable = *executable;
  const std::string shown = utf8FromPath(route.executable);

  // Not found (exit code 1), or no dpkg on this system: the program belongs to no package.
  if (const auto searched = system.runProcess(tools.dpkgQuery, packageSearchArguments(route.executable), true)) {
    route.package = packageOwning(searched->output, route.executable);
  }
  if (route.package.empty()) {
    if (!folderIsWritable(route.executable)) {
      return fail(cannotInstall(shown + " belongs to no installed package, and this user may not replace it"));
    }
    route.kind = InstallRouteKind::InPlace;
    return route;
  }

  route.kind = InstallRouteKind::Package;
  const std::string owner = shown + " belongs to the package " + route.package;
  if (!isExecutableFile(tools.pkexec)) {
    return fail(cannotInstall(owner + ", and installing packages needs " + utf8FromPath(tools.pkexec) +
                              " (polkit), which is missing"));
  }
  if (!isExecutableFile(tools.aptGet)) {
    return fail(
        cannotInstall(owner + ", and installing packages needs " + utf8FromPath(tools.aptGet) + ", which is missing"));
  }
  if (auto folder = checkPrivateFolder(system.tempDir()); !folder) {
    return fail(cannotInstall("the package would wait for its installation in " + folder.error().text +
                              "; set TMPDIR to a folder of this user's own"));
  }
  return route;
}

}  // namespace kestav::update
