#pragma once
// The subcommands of kestav-release. Each takes the words after its name, writes its
// result and messages, and returns the process exit code.

#include <string>
#include <string_view>
#include <vector>

namespace kestav::release {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Command {
  std::string_view name;
  std::string_view summary;
  std::string_view help;
  int (*run)(const std::vector<std::string>& words);
};

const std::vector<Command>& commands();

}  // namespace kestav::release
