#include "backends/gtk/gtk_engine_helpers.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace kestav::platform::gtk {
namespace {

// The state and parent of a process from /proc/<pid>/stat; false when it is gone. The
// program's name comes first, in parentheses, and may itself hold spaces and parentheses.
bool readStat(const std::filesystem::path& process, char& state, pid_t& parent) {
  std::ifstream file(process / "stat");
  std::string stat;
  if (!std::getline(file, stat)) return false;
  const auto nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(stat.substr(nameEnd + 1));
  return static_cast<bool>(fields >> state >> parent);
}

}  // namespace

std::size_t runningEngineHelpers() {
  const pid_t self = getpid();
  std::size_t running = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& process = it->path();
    const std::string name = process.filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    if (!readStat(process, state, parent) || parent != self || state == 'Z' || state == 'X') continue;
    std::error_code linkError;
    const auto program = std::filesystem::read_symlink(process / "exe", linkError);
    if (!linkError && program.filename().string().starts_with("WebKit")) ++running;
  }
  return running;
}

}  // namespace kestav::platform::gtk
