#include "update/install_plan.hpp"

#include <algorithm>

#include "support/windows_command.hpp"
#include "update/utf8_path.hpp"

namespace kestav::update {
namespace {

std::string systemProgram(const std::optional<std::string>& systemRoot, std::string_view relativePath,
                          std::string_view bareName) {
  // Without SYSTEMROOT no full path can be built, so the bare name is left for the backend to
  // search.
  if (!systemRoot) return std::string(bareName);
  return *systemRoot + std::string(relativePath);
}

}  // namespace

std::string powershellStringText(std::string_view text) {
  // PowerShell's double quotes besides the ASCII one: U+201C, U+201D, U+201E in UTF-8.
  static constexpr std::string_view kTypographicQuotes[] = {"\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9E"};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    const bool special = rest[0] == '$' || rest[0] == '`' || rest[0] == '"' ||
                         std::ranges::any_of(kTypographicQuotes, [&](auto quote) { return rest.starts_with(quote); });
    if (special) out += '`';
    out += rest[0];
  }
  return out;
}

std::string_view msiModeArgument(WindowsInstallMode mode) {
  switch (mode) {
    case WindowsInstallMode::BasicUi: return "/qb+";
    case WindowsInstallMode::Quiet: return "/quiet";
    case WindowsInstallMode::Passive: return "/passive";
  }
  return "/passive";
}

std::vector<std::string> msiArguments(const UpdaterSettings& updater) {
  std::vector<std::string> args{std::string(msiModeArgument(updater.windowsInstallMode))};
  args.insert(args.end(), updater.installerArgs.begin(), updater.installerArgs.end());
  return args;
}

std::vector<std::string> executableInstallerArguments(const UpdaterSettings& updater) {
  std::vector<std::string> args;
  // The other two modes add no switch, so there the list is just `installerArgs`, possibly empty.
  if (updater.windowsInstallMode == WindowsInstallMode::Quiet) args.emplace_back("/S");
  args.insert(args.end(), updater.installerArgs.begin(), updater.installerArgs.end());
  return args;
}

std::optional<InstallerChoice> chooseInstaller(const std::vector<std::string>& topLevelNames) {
  for (std::size_t i = 0; i < topLevelNames.size(); ++i) {
    // Listing order decides, not the kind: {"readme.txt", "app.msi", "setup.exe"} gives index 1
    // and Package.
    const auto extension = windows_command::extensionOf(topLevelNames[i]);
    if (extension == "exe") return InstallerChoice{i, InstallerKind::Executable};
    if (extension == "msi") return InstallerChoice{i, InstallerKind::Package};
  }
  return std::nullopt;
}

std::optional<ElevatedTask> elevatedTaskFor(const std::filesystem::path& executable,
                                            const std::filesystem::path& extractionDirectory) {
  if (!executable.has_filename()) return std::nullopt;
  const auto fileName = tryUtf8FromPath(executable.filename());
  if (!fileName) return std::nullopt;
  std::string productPart = *fileName;
  // Each pass removes one ".exe" and searches again from the start, so "app.exe" gives "app". The
  // match is case-sensitive: "App.EXE" stays whole.
  for (std::size_t at; (at = productPart.find(".exe")) != std::string::npos;) productPart.erase(at, 4);
  // The package path lies beside the extraction folder, not in it: C:\Temp\new and app.exe give
  // C:\Temp\app.msi.
  return ElevatedTask{"Update " + productPart + " - Skip UAC",
                      extractionDirectory.parent_path() / executable.filename().replace_extension("msi")};
}

ProcessCommand taskQueryCommand(const ElevatedTask& task) { return {"schtasks", {"/QUERY", "/TN", task.name}}; }
ProcessCommand taskRunCommand(const ElevatedTask& task) { return {"schtasks", {"/RUN", "/TN", task.name}}; }

ProcessCommand powershellInstallCommand(const std::optional<std::string>& systemRoot, std::string_view packagePath,
                                        std::string_view executablePath, const std::vector<std::string>& msiArgs,
                                        std::string_view logPath) {
  std::string installerList = ", ";
  for (std::size_t i = 0; i < msiArgs.size(); ++i) installerList += (i == 0 ? "" : ", ") + msiArgs[i];
  // The log path is quoted as the package path is (argument 10).
  installerList += ", /l*v, \"\"\"" + powershellStringText(logPath) + "\"\"\", /promptrestart;";
  return {systemProgram(systemRoot, "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", "powershell.exe"),
          {
              "-NoProfile",
              "-windowstyle",
              "hidden",
              "Start-Process",
              "-Wait",
              "-FilePath",
              "$env:SYSTEMROOT\\System32\\msiexec.exe",
              "-ArgumentList",
              "/i,",
              "\"\"\"" + powershellStringText(packagePath) + "\"\"\"",
              installerList,
              "Start-Process",
              "\"" + powershellStringText(executablePath) + "\"",
          }};
}

ProcessCommand msiexecInstallCommand(const std::optional<std::string>& systemRoot, std::string_view packagePath,
                                     const std::vector<std::string>& msiArgs, std::string_view logPath) {
  ProcessCommand command{systemProgram(systemRoot, "\\System32\\msiexec.exe", "msiexec.exe"),
                         {"/i", std::string(packagePath)}};
  command.args.insert(command.args.end(), msiArgs.begin(), msiArgs.end());
  command.args.insert(command.args.end(), {"/l*v", std::string(logPath)});
  command.args.emplace_back("/promptrestart");
  return command;
}

}  // namespace kestav::update
