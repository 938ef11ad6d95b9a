#include "update/install_plan.hpp"

#include "update/utf8_path.hpp"

namespace kestav::update {
namespace {

// The text after the last dot of a file name; none for a name without a dot or
// with only a leading one (".exe" is a hidden file, not an extension).
std::optional<std::string_view> extensionOf(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return fileName.substr(dot + 1);
}

std::string joinWindowsPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

std::string systemProgram(const std::optional<std::string>& systemRoot, std::string_view relativePath,
                          std::string_view bareName) {
  if (!systemRoot) return std::string(bareName);
  return *systemRoot + std::string(relativePath);
}

// PATH entries split at ";" outside double quotes, the quotes themselves dropped.
std::vector<std::string> splitPathVariable(std::string_view value) {
  std::vector<std::string> entries(1);
  bool quoted = false;
  for (const char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entries.emplace_back();
    } else {
      entries.back() += c;
    }
  }
  std::erase_if(entries, [](const std::string& entry) { return entry.empty(); });
  return entries;
}

void appendQuotedArgument(std::string& line, std::string_view arg) {
  const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  if (quote) line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes before a quote are doubled and the quote itself escaped.
      if (c == '"') line.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    line += c;
  }
  if (quote) {
    line.append(backslashes, '\\');  // so the closing quote is not escaped
    line += '"';
  }
}

}  // namespace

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
  if (updater.windowsInstallMode == WindowsInstallMode::Quiet) args.emplace_back("/S");
  args.insert(args.end(), updater.installerArgs.begin(), updater.installerArgs.end());
  return args;
}

std::optional<InstallerChoice> chooseInstaller(const std::vector<std::string>& topLevelNames) {
  for (std::size_t i = 0; i < topLevelNames.size(); ++i) {
    const auto extension = extensionOf(topLevelNames[i]);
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
  for (std::size_t at; (at = productPart.find(".exe")) != std::string::npos;) productPart.erase(at, 4);
  return ElevatedTask{"Update " + productPart + " - Skip UAC",
                      extractionDirectory.parent_path() / executable.filename().replace_extension("msi")};
}

ProcessCommand taskQueryCommand(const ElevatedTask& task) { return {"schtasks", {"/QUERY", "/TN", task.name}}; }
ProcessCommand taskRunCommand(const ElevatedTask& task) { return {"schtasks", {"/RUN", "/TN", task.name}}; }

ProcessCommand powershellInstallCommand(const std::optional<std::string>& systemRoot, std::string_view packagePath,
                                        std::string_view executablePath, const std::vector<std::string>& msiArgs) {
  std::string installerList = ", ";
  for (std::size_t i = 0; i < msiArgs.size(); ++i) installerList += (i == 0 ? "" : ", ") + msiArgs[i];
  installerList += ", /promptrestart;";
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
              "\"\"\"" + std::string(packagePath) + "\"\"\"",
              installerList,
              "Start-Process",
              "\"" + std::string(executablePath) + "\"",
          }};
}

ProcessCommand msiexecInstallCommand(const std::optional<std::string>& systemRoot, std::string_view packagePath,
                                     const std::vector<std::string>& msiArgs) {
  ProcessCommand command{systemProgram(systemRoot, "\\System32\\msiexec.exe", "msiexec.exe"),
                         {"/i", std::string(packagePath)}};
  command.args.insert(command.args.end(), msiArgs.begin(), msiArgs.end());
  command.args.emplace_back("/promptrestart");
  return command;
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
  // The program name is read up to the next quote, without escapes; Windows file
  // names cannot hold a quote.
  std::string line = "\"" + std::string(program) + "\"";
  for (const std::string& arg : args) {
    line += ' ';
    appendQuotedArgument(line, arg);
  }
  return line;
}

std::vector<std::string> programSearchCandidates(std::string_view name, std::string_view executableDirectory,
                                                 std::string_view systemDirectory, std::string_view windowsDirectory,
                                                 std::string_view pathVariable) {
  if (name.find_first_of("\\/:") != std::string_view::npos) return {std::string(name)};
  std::string fileName(name);
  if (!extensionOf(fileName)) fileName += ".exe";
  std::vector<std::string> candidates{joinWindowsPath(executableDirectory, fileName),
                                      joinWindowsPath(systemDirectory, fileName),
                                      joinWindowsPath(windowsDirectory, fileName)};
  for (const std::string& entry : splitPathVariable(pathVariable)) candidates.push_back(joinWindowsPath(entry, fileName));
  return candidates;
}

}  // namespace kestav::update
