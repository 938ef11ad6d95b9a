#pragma once
// The elevated update program's system on Windows: sessions through the Terminal Services
// API, each session's temporary folder from its user's environment block, files taken
// while impersonating that user, Windows Installer's database API and msiexec, and the
// shell started again in the user's session with the user's token.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/elevated_install.hpp"

namespace kestav::platform::win32 {

// `productFolder`: where the shell is installed (the program's own folder); the private
// folders are made below its "updates" folder, which only administrators may write,
// where "update-task.log" keeps the decisions. `shellName`: the shell's file name there.
// `privateFolder`: one made already, which createPrivateFolder() then gives.
std::unique_ptr<ElevatedInstallSystem> makeElevatedInstallSystem(const std::filesystem::path& productFolder,
                                                                 const std::filesystem::path& shellName,
                                                                 const std::filesystem::path& privateFolder);

// A folder only the system and administrators may change, and that nobody else can have
// made before: created new, with a protected access list (no inherited entries).
Status createAdministratorsFolder(const std::filesystem::path& folder, bool mayExist);

// The program's entry. Started without arguments (as the task starts it), it copies itself
// into a private folder and runs that copy, given its own folder as the product folder
// ("--product <folder>") without waiting for it, so that Windows Installer can replace the
// installed program; gives 0 once the copy started (its decisions go to update-task.log).
// The copy runs `run` and gives its exit code.
int elevatedInstallMain(const std::vector<std::string>& args, const std::filesystem::path& shellName,
                        const std::function<int(ElevatedInstallSystem&)>& run);

}  // namespace kestav::platform::win32
