#include "update/elevated_install.hpp"

#include <array>
#include <charconv>
#include <optional>

#include "update/minisign.hpp"
#include "update/utf8_path.hpp"

namespace kestav::update {
namespace fs = std::filesystem;
using namespace platform::elevated_exit;
namespace {

using Numbers = std::array<std::uint64_t, 3>;

std::optional<Numbers> versionNumbers(std::string_view text) {
  Numbers numbers{};
  std::size_t count = 0;
  while (count < 4) {
    const std::size_t dot = text.find('.');
    const std::string_view field = text.substr(0, dot);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    if (count < numbers.size()) numbers[count] = value;
    ++count;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (count < 3 || count > 4) return std::nullopt;
  return numbers;
}

struct Taken {
  fs::path package;
  fs::path signature;
};

// Why the package must not be installed; none when it may be.
std::optional<std::string> refusal(platform::ElevatedInstallSystem& system, const ElevatedInstallOptions& options,
                                   const Taken& taken) {
  auto bytes = system.readFile(taken.package);
  if (!bytes) return "cannot be read: " + bytes.error().text;
  auto signature = system.readFile(taken.signature);
  if (!signature) return "has no signature beside it";
  const std::string signatureText(signature->begin(), signature->end());
  // Before Windows Installer reads a byte of it: an unsigned file is nobody's package.
  if (auto good = verifyDetachedSignature(*bytes, signatureText, options.publicKey); !good) {
    return "is not signed by the publisher: " + good.error().text;
  }
  auto offered = system.packageVersion(taken.package);
  if (!offered) return "has no version: " + offered.error().text;
  auto installed = system.installedVersion();
  if (!installed) return "cannot be compared with the installed shell: " + installed.error().text;
  const auto newer = isNewerVersion(*offered, *installed);
  if (!newer) return "has version " + *offered + ", which cannot be compared with the installed " + *installed;
  if (!*newer) return "is version " + *offered + ", not newer than the installed " + *installed;
  return std::nullopt;
}

// Windows Installer's success, and its success that needs a restart of the computer.
bool installerSucceeded(int code) { return code == 0 || code == 3010 || code == 1641; }

int installTaken(platform::ElevatedInstallSystem& system, const ElevatedInstallOptions& options, const Taken& taken) {
  const std::string name = utf8FromPath(taken.package.filename());
  if (auto why = refusal(system, options, taken)) {
    system.note("refused " + name + ": it " + *why);
    return kRefusedOrFailed;
  }
  fs::path log = taken.package;
  log += ".log";
  auto code = system.install(taken.package, log);
  if (!code) {
    system.note("Windows Installer cannot be run for " + name + ": " + code.error().text);
    return kRefusedOrFailed;
  }
  system.note("Windows Installer ended with " + std::to_string(*code) + " for " + name);
  return installerSucceeded(*code) ? kInstalled : kRefusedOrFailed;
}

}  // namespace

std::optional<bool> isNewerVersion(std::string_view package, std::string_view installed) {
  const auto offered = versionNumbers(package);
  const auto current = versionNumbers(installed);
  if (!offered || !current) return std::nullopt;
  return *offered > *current;
}

int runElevatedInstall(platform::ElevatedInstallSystem& system, const ElevatedInstallOptions& options) {
  auto folder = system.createPrivateFolder();
  if (!folder) {
    system.note("no private folder: " + folder.error().text);
    return kCannotRun;
  }
  int result = kNothingFound;
  std::size_t found = 0;
  for (const auto& session : system.operatorSessions()) {
    bool taken = false;
    for (const fs::path& place : {session.temporaryFolder, session.temporaryFolder / std::to_string(session.id)}) {
      const fs::path source = place / options.packageName;
      const fs::path copy = *folder / (std::to_string(found + 1) + "-" + options.packageName);
      if (!system.takeFile(session, source, copy)) continue;
      ++found;
      taken = true;
      fs::path signature = source, signatureCopy = copy;
      signature += std::string(kPackageSignatureSuffix);
      signatureCopy += std::string(kPackageSignatureSuffix);
      (void)system.takeFile(session, signature, signatureCopy);  // a missing one is refused below
      system.note("took " + utf8FromPath(source) + " of session " + std::to_string(session.id));
      const int outcome = installTaken(system, options, {copy, signatureCopy});
      if (result != kInstalled) result = outcome;
    }
    if (!taken) continue;
    if (auto started = system.startShell(session); !started) {
      system.note("the shell cannot be started in session " + std::to_string(session.id) + ": " + started.error().text);
    }
  }
  if (result == kNothingFound) system.note("no " + options.packageName + " in any session's temporary folder");
  return result;
}

}  // namespace kestav::update
