#pragma once
// Windows command lines and program search, as plain text: the standard argument
// convention that CommandLineToArgvW reverses, and where a program named without a
// directory is looked for. Pure functions, so they run and are tested on any system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestav::windows_command {

enum class Quoting {
  WhenNeeded,  // only an empty argument or one with a space or a tab is put in quotes
  Always,      // always in quotes (a file handed to the shell as one argument)
};

// `arg` as one argument: inner double quotes backslash-escaped, and backslash runs
// that stand before such a quote or before the closing quote doubled.
std::string quoteArgument(std::string_view arg, Quoting quoting = Quoting::WhenNeeded);

// The command line that CommandLineToArgvW turns back into `program` and `args`.
std::string commandLine(std::string_view program, const std::vector<std::string>& args);

// The text after the last dot of a file name; none for a name without a dot or
// with only a leading one (".exe" is a hidden file, not an extension).
std::optional<std::string_view> extensionOf(std::string_view fileName);

// Where a program named without a directory is looked for, in order: the running
// executable's directory, the system directory, the Windows directory, then each
// PATH entry; ".exe" is appended to a name without an extension. A name with a
// directory is used as it is.
std::vector<std::string> programSearchCandidates(std::string_view name, std::string_view executableDirectory,
                                                 std::string_view systemDirectory, std::string_view windowsDirectory,
                                                 std::string_view pathVariable);

}  // namespace kestav::windows_command
