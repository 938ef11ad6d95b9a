#include "support/windows_command.hpp"

namespace kestav::windows_command {
namespace {

std::string joinWindowsPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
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

}  // namespace

std::string quoteArgument(std::string_view arg, Quoting quoting) {
  const bool quote = quoting == Quoting::Always || arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(arg.size() + 2);
  if (quote) out += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes only escape when a quote follows them: double those, then escape the quote.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  if (quote) {
    out.append(backslashes, '\\');  // so the closing quote is not escaped
    out += '"';
  }
  return out;
}

std::string commandLine(std::string_view program, const std::vector<std::string>& args) {
  // The program name is read up to the next quote, without escapes; Windows file
  // names cannot hold a quote.
  std::string line = "\"" + std::string(program) + "\"";
  for (const std::string& arg : args) {
    line += ' ';
    line += quoteArgument(arg);
  }
  return line;
}

std::optional<std::string_view> extensionOf(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return fileName.substr(dot + 1);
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
  for (const std::string& entry : splitPathVariable(pathVariable))
    candidates.push_back(joinWindowsPath(entry, fileName));
  return candidates;
}

}  // namespace kestav::windows_command
