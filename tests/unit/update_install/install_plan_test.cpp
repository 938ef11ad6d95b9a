#include "update/install_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_line_decoder.hpp"
#include "support/windows_command.hpp"

namespace kestav::update {
namespace {

TEST(InstallPlan, ModeArguments) {
  UpdaterSettings updater;
  // Each row gives the mode, the arguments for an MSI and those for an executable installer. The
  // mode's switch comes first; an executable gets one only in Quiet mode.
  const std::tuple<WindowsInstallMode, std::vector<std::string>, std::vector<std::string>> cases[] = {
      {WindowsInstallMode::BasicUi, {"/qb+", "--log", "x y"}, {"--log", "x y"}},
      {WindowsInstallMode::Quiet, {"/quiet", "--log", "x y"}, {"/S", "--log", "x y"}},
      {WindowsInstallMode::Passive, {"/passive", "--log", "x y"}, {"--log", "x y"}},
  };
  updater.installerArgs = {"--log", "x y"};
  for (const auto& [mode, msi, exe] : cases) {
    updater.windowsInstallMode = mode;
    EXPECT_EQ(msiArguments(updater), msi);
    EXPECT_EQ(executableInstallerArguments(updater), exe);
  }
  // With no installer arguments only the mode's switch is left, so an executable in Passive mode
  // gets an empty list.
  updater.installerArgs.clear();
  updater.windowsInstallMode = WindowsInstallMode::Passive;
  EXPECT_EQ(msiArguments(updater), std::vector<std::string>{"/passive"});
  EXPECT_TRUE(executableInstallerArguments(updater).empty());
}

TEST(InstallPlan, FirstLowerCaseExeOrMsiWins) {
  using Names = std::vector<std::string>;
  // The number in a choice is the position in the list: "readme.txt" is passed over, so
  // "setup.exe" is 1. A name needs something before the extension, which is why ".exe" is refused
  // and "..exe" accepted.
  const std::pair<Names, std::optional<InstallerChoice>> cases[] = {
      {{}, std::nullopt},
      {{"SETUP.EXE", "PACKAGE.MSI", "setup.Exe", "readme.txt"}, std::nullopt},
      {{".exe", ".msi", "setup.exe.bak", "setup.exe ", "setupexe"}, std::nullopt},
      {{"readme.txt", "setup.exe", "package.msi"}, InstallerChoice{1, InstallerKind::Executable}},
      {{"package.msi", "setup.exe"}, InstallerChoice{0, InstallerKind::Package}},
      {{"x.tar.msi"}, InstallerChoice{0, InstallerKind::Package}},
      {{"..exe"}, InstallerChoice{0, InstallerKind::Executable}},
  };
  for (const auto& [names, expected] : cases) EXPECT_EQ(chooseInstaller(names), expected);
}

TEST(InstallPlan, ElevatedTaskNames) {
  struct Case {
    std::string executable, taskName, packagePath;
  };
  // The two names treat ".exe" differently: "my.exe.tool.exe" loses both occurrences in the task
  // name, giving "my.tool", but only the final one in the package name, giving "my.exe.tool.msi".
  const Case cases[] = {
      {"/opt/app/App.exe", "Update App - Skip UAC", "/tmp/App.msi"},
      {"/opt/app/my.exe.tool.exe", "Update my.tool - Skip UAC", "/tmp/my.exe.tool.msi"},
      {"/opt/app/kestav-admin", "Update kestav-admin - Skip UAC", "/tmp/kestav-admin.msi"},
      {"/opt/app/KESTAV管理端.exe", "Update KESTAV管理端 - Skip UAC", "/tmp/KESTAV管理端.msi"},
  };
  for (const auto& c : cases) {
    // The second argument is the extraction folder; the package path lies in its parent, here
    // "/tmp".
    const auto task = elevatedTaskFor(c.executable, "/tmp/.tmpAbC123");
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->name, c.taskName);
    EXPECT_EQ(task->packagePath, c.packagePath);
    EXPECT_EQ(taskQueryCommand(*task), (ProcessCommand{"schtasks", {"/QUERY", "/TN", c.taskName}}));
    EXPECT_EQ(taskRunCommand(*task), (ProcessCommand{"schtasks", {"/RUN", "/TN", c.taskName}}));
  }
  // A path ending in a slash has no file name to build a task from.
  EXPECT_FALSE(elevatedTaskFor("/opt/app/", "/tmp/.tmpAbC123").has_value());
}

TEST(InstallPlan, PowerShellRouteHasItsThirteenArguments) {
  const std::string package = R"(C:\Users\A B\AppData\Local\Temp\.tmpAbC123\pkg.msi)";
  const std::string executable = R"(C:\Program Files\KESTAV\KESTAV管理端.exe)";
  const std::string log = R"(C:\Users\A B\AppData\Local\Temp\.tmpAbC123\install.log)";
  const auto command = powershellInstallCommand(R"(C:\Windows)", package, executable, {"/passive"}, log);
  EXPECT_EQ(command.program, R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)");
  EXPECT_EQ(command.args, (std::vector<std::string>{
                              "-NoProfile",
                              "-windowstyle",
                              "hidden",
                              "Start-Process",
                              "-Wait",
                              "-FilePath",
                              R"($env:SYSTEMROOT\System32\msiexec.exe)",
                              "-ArgumentList",
                              "/i,",
                              R"(""")" + package + R"(""")",
                              R"(, /passive, /l*v, """)" + log + R"(""", /promptrestart;)",
                              "Start-Process",
                              "\"" + executable + "\"",
                          }));
  // Paths with spaces arrive intact, their quotes escaped on the command line.
  const auto line = windows_command::commandLine(command.program, command.args);
  EXPECT_NE(line.find(R"("\"\"\")" + package + R"(\"\"\"")"), std::string::npos) << line;
  auto argv = test::commandLineToArgv(line);
  argv.erase(argv.begin());
  EXPECT_EQ(argv, command.args);

  EXPECT_EQ(
      powershellInstallCommand(R"(C:\Windows)", package, executable, {"/qb+", "/norestart", "X=1"}, "l.log").args[10],
      R"(, /qb+, /norestart, X=1, /l*v, """l.log""", /promptrestart;)");
}

// Inside PowerShell's double-quoted strings "$" starts a variable, the backtick an
// escape, and the typographic double quotes end the string as the ASCII one does: a
// path holding any of them is written with a backtick before each, all else as it is.
TEST(InstallPlan, PowerShellGetsEveryPathAsItIs) {
  struct Case {
    std::string path, written;
  };
  const Case cases[] = {
      {R"(C:\Users\A B\o'brien\p.msi)", R"(C:\Users\A B\o'brien\p.msi)"},
      {R"(C:\Users\cash$\$HOME\p$.msi)", R"(C:\Users\cash`$\`$HOME\p`$.msi)"},
      {R"(C:\Users\$(calc)\${x}\p.msi)", R"(C:\Users\`$(calc)\`${x}\p.msi)"},
      {R"(C:\Users\tick`n\``\p.msi)", R"(C:\Users\tick``n\````\p.msi)"},
      {"C:\\Users\\\u201Cboss\u201D \u201Eq\\p.msi", "C:\\Users\\`\u201Cboss`\u201D `\u201Eq\\p.msi"},
      // Typographic single quotes end nothing inside double quotes.
      {"C:\\Users\\\u2018x\u2019\\p.msi", "C:\\Users\\\u2018x\u2019\\p.msi"},
      {R"(C:\管理端\p.msi)", R"(C:\管理端\p.msi)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto args = powershellInstallCommand(R"(C:\Windows)", c.path, c.path, {"/passive"}, c.path + ".log").args;
    ASSERT_EQ(args.size(), 13u);
    EXPECT_EQ(args[9], R"(""")" + c.written + R"(""")");
    EXPECT_EQ(args[10], R"(, /passive, /l*v, """)" + c.written + R"(.log""", /promptrestart;)");
    EXPECT_EQ(args[12], "\"" + c.written + "\"");
    auto argv = test::commandLineToArgv(windows_command::commandLine("powershell.exe", args));
    argv.erase(argv.begin());
    EXPECT_EQ(argv, args);
  }
}

TEST(InstallPlan, WindowsInstallerFallbackAndMissingSystemRoot) {
  const auto fallback = msiexecInstallCommand(R"(D:\Win)", R"(C:\t\p.msi)", {"/passive"}, R"(C:\t\install.log)");
  EXPECT_EQ(fallback,
            (ProcessCommand{R"(D:\Win\System32\msiexec.exe)",
                            {"/i", R"(C:\t\p.msi)", "/passive", "/l*v", R"(C:\t\install.log)", "/promptrestart"}}));

  const auto bare = powershellInstallCommand(std::nullopt, "p.msi", "a.exe", {"/passive"}, "install.log");
  EXPECT_EQ(bare.program, "powershell.exe");
  EXPECT_EQ(bare.args[6], R"($env:SYSTEMROOT\System32\msiexec.exe)");
  EXPECT_EQ(msiexecInstallCommand(std::nullopt, "p.msi", {"/passive"}, "install.log").program, "msiexec.exe");
}

}  // namespace
}  // namespace kestav::update
