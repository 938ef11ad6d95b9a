#pragma once
// The Windows installation routes as pure decisions: which installer to run, with
// which programs and arguments, and how a command line is written. Nothing here
// starts a process; windows_route.cpp carries the plan out through the platform.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"

namespace kestav::update {

// The Windows Installer user-interface argument of a mode ("/qb+", "/quiet", "/passive").
std::string_view msiModeArgument(WindowsInstallMode mode);
// The mode's argument followed by `installerArgs`.
std::vector<std::string> msiArguments(const UpdaterSettings& updater);
// "/S" in quiet mode, followed by `installerArgs`.
std::vector<std::string> executableInstallerArguments(const UpdaterSettings& updater);

enum class InstallerKind { Executable, Package };
struct InstallerChoice {
  std::size_t index = 0;  // into the listing
  InstallerKind kind = InstallerKind::Executable;
  bool operator==(const InstallerChoice&) const = default;
};
// The first top-level name whose extension is exactly "exe" or "msi" (byte for
// byte, so "SETUP.EXE" is no installer); none when there is no such name.
std::optional<InstallerChoice> chooseInstaller(const std::vector<std::string>& topLevelNames);

// A program and its arguments; the program is a UTF-8 Windows path or a bare name
// that the backend searches for (windows_command::programSearchCandidates).
struct ProcessCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const ProcessCommand&) const = default;
};

// The scheduled task that installs a package without a consent prompt.
struct ElevatedTask {
  std::string name;                   // "Update " + product part + " - Skip UAC"
  std::filesystem::path packagePath;  // where the task expects the package
};
// None when the executable path has no file name or is not valid Unicode.
std::optional<ElevatedTask> elevatedTaskFor(const std::filesystem::path& executable,
                                            const std::filesystem::path& extractionDirectory);
ProcessCommand taskQueryCommand(const ElevatedTask& task);
ProcessCommand taskRunCommand(const ElevatedTask& task);

// `text` written inside a PowerShell double-quoted string so that it arrives as it
// is: "$" (a variable), the backtick (an escape) and PowerShell's double quotes (",
// and the typographic U+201C, U+201D and U+201E, which end such a string too) each
// get a backtick before them. A path may hold any of these but the ASCII quote.
std::string powershellStringText(std::string_view text);

// PowerShell waits for Windows Installer, then starts the shell again; the package
// and executable paths are written as powershellStringText() in their quotes.
// `systemRoot`: the SYSTEMROOT variable, none when missing. Windows Installer writes its
// verbose log to `logPath` ("/l*v", quoted as the package path), inside the list of
// argument 11 before "/promptrestart", so that a failed update leaves its reason beside
// the package.
ProcessCommand powershellInstallCommand(const std::optional<std::string>& systemRoot, std::string_view packagePath,
                                        std::string_view executablePath, const std::vector<std::string>& msiArgs,
                                        std::string_view logPath);
// Windows Installer started directly, when PowerShell cannot be; the same log.
ProcessCommand msiexecInstallCommand(const std::optional<std::string>& systemRoot, std::string_view packagePath,
                                     const std::vector<std::string>& msiArgs, std::string_view logPath);

// Where Windows Installer's log of an update goes: the extraction folder.
inline constexpr std::string_view kInstallLogName = "install.log";

}  // namespace kestav::update
