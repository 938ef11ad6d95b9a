#pragma once
// The program that the elevated update task runs: it takes the package that an operator's
// shell left for it, and installs it only when the publisher signed it and it is newer than
// the installed shell. It runs with administrator rights on files that any program of the
// operator could have put there, so every check is made on its own copy, in a folder only
// administrators may change, and Windows Installer is given that copy.

#include <optional>
#include <string>
#include <string_view>

#include "platform/elevated_install.hpp"

namespace kestav::update {

struct ElevatedInstallOptions {
  std::string_view publicKey;  // base64 of the minisign public key file (the shell's key)
  std::string packageName;     // where the shell moves it in its temporary folder: "<program>.msi"
};

// The signature the release tool made of the package, beside it: "<package>.minisig".
inline constexpr std::string_view kPackageSignatureSuffix = ".minisig";

// Looks in the temporary folder of every logged-on session, and in that folder's child
// named after the session (per-session temporary folders); takes each package found there
// with its signature, installs it when it is signed with `publicKey` and newer than the
// installed shell, and then starts the shell again in that session, whatever the outcome:
// the operator's shell ended when it ran the task.
int runElevatedInstall(platform::ElevatedInstallSystem& system, const ElevatedInstallOptions& options);

// Whether `package` ("1.2.0", Windows Installer's major.minor.build, a fourth field
// ignored as Windows Installer does) is newer than `installed`; none when either is no
// such version.
std::optional<bool> isNewerVersion(std::string_view package, std::string_view installed);

}  // namespace kestav::update
