#pragma once
// Runs a script in Node.js, a real JavaScript engine, and returns what it printed.
// Tests that need it skip themselves when Node.js is not installed.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/random.hpp"

namespace kestav::test {

inline bool haveNode() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// Standard output of `node <file with script>`, or none when node failed.
inline std::optional<std::string> runNode(const std::string& script, const std::string& arguments = "") {
  const auto file = std::filesystem::temp_directory_path() / ("kestav-bridge-" + random::hex(8) + ".js");
  std::ofstream(file, std::ios::binary) << script;
  std::string output;
  if (FILE* pipe = popen(("node " + arguments + " '" + file.string() + "' 2>&1").c_str(), "r")) {
    std::array<char, 65536> buffer{};
    std::size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
    const int status = pclose(pipe);
    std::filesystem::remove(file);
    if (status != 0) return std::nullopt;
    return output;
  }
  std::filesystem::remove(file);
  return std::nullopt;
}

}  // namespace kestav::test
