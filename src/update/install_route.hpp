#pragma once
// How a verified archive will reach the running program, decided after the check has
// found a newer release and before the user is asked: so that an update that cannot be
// installed is said so at once, before anything is downloaded or written.
//
// Windows: the archive's installer (windows_route). Linux: a program that belongs to an
// installed package is updated through the system's package tools, with the system's
// own elevation (pkexec running apt-get on the archive's .deb); any other program is
// replaced in place, which needs a folder this user may write.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "update/updater_error.hpp"

namespace kestav::update {

// The system programs of the package route, by fixed paths: none is looked up in PATH.
struct PackageTools {
  std::filesystem::path dpkgQuery = "/usr/bin/dpkg-query";
  std::filesystem::path dpkgDeb = "/usr/bin/dpkg-deb";
  std::filesystem::path pkexec = "/usr/bin/pkexec";
  std::filesystem::path aptGet = "/usr/bin/apt-get";
};

enum class InstallRouteKind {
  Windows,  // the archive's installer
  InPlace,  // the archive's copy of the program replaces the running file
  Package,  // the archive's .deb is installed by apt-get, elevated by pkexec
};

struct InstallRoute {
  InstallRouteKind kind = InstallRouteKind::Windows;
  std::filesystem::path executable;  // the running program (Linux routes)
  std::string package;               // the installed package that owns it (Package route)
  PackageTools tools;
};

// Runs on the update thread. Fails with `Builder` and a plain reason when neither Linux
// route can succeed: a packaged program without pkexec or apt-get, a program outside
// any package whose folder this user cannot write, or a temporary folder other users
// could change under the package route.
UpdateResult<InstallRoute> chooseInstallRoute(platform::SystemServices& system, const PackageTools& tools = {});

// ---- the pieces, as pure functions ----

// dpkg-query --search reads its operands as patterns: the path itself, with the
// pattern characters escaped, and the name the path has on the other side of the
// /usr merge (/usr/bin/x and /bin/x are one file there; the database names only one).
std::vector<std::string> packageSearchArguments(const std::filesystem::path& executable);
// The package that owns `executable` in dpkg-query --search's output ("name[:arch]:
// path" lines, besides diversions and complaints); empty when none does.
std::string packageOwning(std::string_view searchOutput, const std::filesystem::path& executable);

}  // namespace kestav::update
