// Entry of the elevated update task's program (<shell>-update.exe, installed beside the
// shell): installs the package an operator's shell left for the task, when the key
// compiled in here verifies its signature and it is newer than the installed shell.
#include <string>
#include <vector>

#include "backends/win32/elevated_install_system.hpp"
#include "settings/deployment.hpp"
#include "update/elevated_install.hpp"

int main(int argc, char** argv) {
  using namespace kestav;
  // The names the package gives them; the shell moves the package to "<its name>.msi".
  const std::string shell = "kestav-admin";
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return platform::win32::elevatedInstallMain(arguments, shell + ".exe", [&](platform::ElevatedInstallSystem& system) {
    return update::runElevatedInstall(system, {deployment::updaterPubkey, shell + ".msi"});
  });
}
