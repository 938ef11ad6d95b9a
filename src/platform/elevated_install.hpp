#pragma once
// The seam of the elevated update program: what it needs from a system on which it runs
// with administrator rights, for operators who are not administrators. The decisions
// (what to take, what to refuse, what to install) are portable: update/elevated_install.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kestav::platform {

// Exit codes of the program, as the task's last result shows them.
namespace elevated_exit {
inline constexpr int kInstalled = 0;
inline constexpr int kRefusedOrFailed = 1;  // a package was found, and not installed
inline constexpr int kNothingFound = 2;
inline constexpr int kCannotRun = 3;  // no private folder, or the program's copy cannot run
}  // namespace elevated_exit

// A logged-on operator: the session and the temporary folder that session's programs get.
struct OperatorSession {
  std::uint32_t id = 0;
  std::filesystem::path temporaryFolder;
};

class ElevatedInstallSystem {
 public:
  virtual ~ElevatedInstallSystem() = default;
  // Every session with a logged-on user.
  virtual std::vector<OperatorSession> operatorSessions() = 0;
  // A new folder that only administrators and the system may change.
  virtual Result<std::filesystem::path> createPrivateFolder() = 0;
  // Moves `from`, opened with the rights of the session's user (so that nothing the user
  // could not read is taken), into `to`, a new file that we create. Fails when `from` is
  // not there; `from` is gone afterwards.
  virtual Status takeFile(const OperatorSession& session, const std::filesystem::path& from,
                          const std::filesystem::path& to) = 0;
  virtual Result<std::vector<std::uint8_t>> readFile(const std::filesystem::path& file) = 0;
  // The ProductVersion property of a Windows Installer package.
  virtual Result<std::string> packageVersion(const std::filesystem::path& package) = 0;
  // The version of the installed shell, read from its program file.
  virtual Result<std::string> installedVersion() = 0;
  // Installs the package without a user interface, its log at `log`; gives Windows
  // Installer's exit code.
  virtual Result<int> install(const std::filesystem::path& package, const std::filesystem::path& log) = 0;
  // Starts the installed shell as the session's user, in that session.
  virtual Status startShell(const OperatorSession& session) = 0;
  // One line of what was decided, for the administrator.
  virtual void note(std::string_view line) = 0;
};

}  // namespace kestav::platform
