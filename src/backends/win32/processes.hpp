#pragma once
// Programs started with the standard command-line convention and the standard
// search order, the way the update routes need them.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace kestav::platform::win32 {

// Where `program` is: itself when it names a directory, else the first existing file
// of the standard search order (the executable's folder, the system folder, the
// Windows folder, the PATH entries). None when nothing is found.
std::optional<std::filesystem::path> findProgram(const std::filesystem::path& program);

// Neither gives a child a console window: a console program runs unseen, with the
// standard handles it is given.
// Starts `program` with `args` without waiting; standard handles are inherited.
Status startProgram(const std::filesystem::path& program, const std::vector<std::string>& args);
// Runs `program` to its end; with `captureOutput` its standard output and error
// come back instead of going to ours.
Result<ProcessResult> runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 bool captureOutput);

}  // namespace kestav::platform::win32
