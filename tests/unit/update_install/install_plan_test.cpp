#include "update/install_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestav::update {
namespace {

// CommandLineToArgvW's rules, written out independently of the encoder: the
// program is read up to the next quote (or blank) without escapes; then 2n
// backslashes before a quote give n and the quote toggles quoting, 2n+1 give n and
// a literal quote, other backslashes are literal, and "" inside quotes is a quote.
std::vector<std::string> commandLineToArgv(std::string_view line) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  const std::size_t n = line.size();
  const auto blank = [&](std::size_t k) { return line[k] == ' ' || line[k] == '\t'; };
  std::string program;
  if (i < n && line[i] == '"') {
    for (++i; i < n && line[i] != '"'; ++i) program += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !blank(i); ++i) program += line[i];
  }
  argv.push_back(program);
  while (true) {
    while (i < n && blank(i)) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(i))) {
      if (line[i] == '\\') {
        std::size_t count = 0;
        for (; i < n && line[i] == '\\'; ++i) ++count;
        if (i < n && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    argv.push_back(arg);
  }
  return argv;
}

TEST(WindowsCommandLine, ExactTexts) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, R"("C:\Windows\p.exe")"},
      {{"plain", "/i"}, R"("C:\Windows\p.exe" plain /i)"},
      {{""}, R"("C:\Windows\p.exe" "")"},
      {{"a b"}, R"("C:\Windows\p.exe" "a b")"},
      {{"x\"y"}, R"("C:\Windows\p.exe" x\"y)"},
      {{R"(c:\dir\)"}, R"("C:\Windows\p.exe" c:\dir\)"},
      {{R"(c:\my dir\)"}, R"("C:\Windows\p.exe" "c:\my dir\\")"},
      {{R"(a\"b)"}, R"("C:\Windows\p.exe" a\\\"b)"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(windowsCommandLine(R"(C:\Windows\p.exe)", args), expected);
}

TEST(WindowsCommandLine, TrickyArgumentsSurviveTheStandardDecoder) {
  const std::vector<std::string> tricky = {
      "plain",
      "",
      " ",
      "with space",
      "with\ttab",
      "quote\"inside",
      "\"leading quote",
      "trailing quote\"",
      "\"",
      "\\",
      R"(back\slash)",
      R"(trailing\)",
      R"(trailing space and backslash \)",
      R"(two trailing\\)",
      R"(\\server\share\dir with space\)",
      R"(a\"b)",
      R"(a\\"b)",
      R"(\")",
      R"(ends with backslash quote\")",
      R"("""C:\Program Files\App\pkg.msi""")",
      R"("C:\Program Files\App\App.exe")",
      ", /passive, /promptrestart;",
      "管理端 更新",
      "$env:SYSTEMROOT\\System32\\msiexec.exe",
  };
  // One at a time, then all together (neighbours must not bleed into each other).
  for (const auto& arg : tricky) {
    SCOPED_TRACE("argument: [" + arg + "]");
    const auto line = windowsCommandLine(R"(C:\Program Files\App\App.exe)", {arg});
    EXPECT_EQ(commandLineToArgv(line), (std::vector<std::string>{R"(C:\Program Files\App\App.exe)", arg})) << line;
  }
  std::vector<std::string> expected{R"(C:\p.exe)"};
  expected.insert(expected.end(), tricky.begin(), tricky.end());
  EXPECT_EQ(commandLineToArgv(windowsCommandLine(R"(C:\p.exe)", tricky)), expected);
}

TEST(InstallPlan, ModeArguments) {
  UpdaterSettings updater;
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
  updater.installerArgs.clear();
  updater.windowsInstallMode = WindowsInstallMode::Passive;
  EXPECT_EQ(msiArguments(updater), std::vector<std::string>{"/passive"});
  EXPECT_TRUE(executableInstallerArguments(updater).empty());
}

TEST(InstallPlan, FirstLowerCaseExeOrMsiWins) {
  using Names = std::vector<std::string>;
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
  const Case cases[] = {
      {"/opt/app/App.exe", "Update App - Skip UAC", "/tmp/App.msi"},
      {"/opt/app/my.exe.tool.exe", "Update my.tool - Skip UAC", "/tmp/my.exe.tool.msi"},
      {"/opt/app/kestav-admin", "Update kestav-admin - Skip UAC", "/tmp/kestav-admin.msi"},
      {"/opt/app/KESTAV管理端.exe", "Update KESTAV管理端 - Skip UAC", "/tmp/KESTAV管理端.msi"},
  };
  for (const auto& c : cases) {
    const auto task = elevatedTaskFor(c.executable, "/tmp/.tmpAbC123");
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->name, c.taskName);
    EXPECT_EQ(task->packagePath, c.packagePath);
    EXPECT_EQ(taskQueryCommand(*task), (ProcessCommand{"schtasks", {"/QUERY", "/TN", c.taskName}}));
    EXPECT_EQ(taskRunCommand(*task), (ProcessCommand{"schtasks", {"/RUN", "/TN", c.taskName}}));
  }
  EXPECT_FALSE(elevatedTaskFor("/opt/app/", "/tmp/.tmpAbC123").has_value());
}

TEST(InstallPlan, PowerShellRouteHasItsThirteenArguments) {
  const std::string package = R"(C:\Users\A B\AppData\Local\Temp\.tmpAbC123\pkg.msi)";
  const std::string executable = R"(C:\Program Files\KESTAV\KESTAV管理端.exe)";
  const auto command = powershellInstallCommand(R"(C:\Windows)", package, executable, {"/passive"});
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
                              ", /passive, /promptrestart;",
                              "Start-Process",
                              "\"" + executable + "\"",
                          }));
  // Paths with spaces arrive intact, their quotes escaped on the command line.
  const auto line = windowsCommandLine(command.program, command.args);
  EXPECT_NE(line.find(R"("\"\"\")" + package + R"(\"\"\"")"), std::string::npos) << line;
  auto argv = commandLineToArgv(line);
  argv.erase(argv.begin());
  EXPECT_EQ(argv, command.args);

  EXPECT_EQ(powershellInstallCommand(R"(C:\Windows)", package, executable, {"/qb+", "/norestart", "X=1"}).args[10],
            ", /qb+, /norestart, X=1, /promptrestart;");
}

TEST(InstallPlan, WindowsInstallerFallbackAndMissingSystemRoot) {
  const auto fallback = msiexecInstallCommand(R"(D:\Win)", R"(C:\t\p.msi)", {"/passive"});
  EXPECT_EQ(fallback, (ProcessCommand{R"(D:\Win\System32\msiexec.exe)", {"/i", R"(C:\t\p.msi)", "/passive", "/promptrestart"}}));

  const auto bare = powershellInstallCommand(std::nullopt, "p.msi", "a.exe", {"/passive"});
  EXPECT_EQ(bare.program, "powershell.exe");
  EXPECT_EQ(bare.args[6], R"($env:SYSTEMROOT\System32\msiexec.exe)");
  EXPECT_EQ(msiexecInstallCommand(std::nullopt, "p.msi", {"/passive"}).program, "msiexec.exe");
}

TEST(InstallPlan, ProgramSearchOrder) {
  const std::string exeDir = R"(C:\Program Files\App)", sys = R"(C:\Windows\System32)", win = R"(C:\Windows\)";
  const std::string path = R"(C:\bin;;"C:\Program Files\Tool;1";D:\x\)";
  EXPECT_EQ(programSearchCandidates("schtasks", exeDir, sys, win, path),
            (std::vector<std::string>{R"(C:\Program Files\App\schtasks.exe)", R"(C:\Windows\System32\schtasks.exe)",
                                      R"(C:\Windows\schtasks.exe)", R"(C:\bin\schtasks.exe)",
                                      R"(C:\Program Files\Tool;1\schtasks.exe)", R"(D:\x\schtasks.exe)"}));
  EXPECT_EQ(programSearchCandidates("powershell.exe", exeDir, sys, win, "")[1],
            R"(C:\Windows\System32\powershell.exe)");
  EXPECT_EQ(programSearchCandidates("tool.cmd", exeDir, sys, win, "").front(), R"(C:\Program Files\App\tool.cmd)");
  EXPECT_EQ(programSearchCandidates(R"(C:\Windows\System32\msiexec.exe)", exeDir, sys, win, path),
            std::vector<std::string>{R"(C:\Windows\System32\msiexec.exe)"});
}

}  // namespace
}  // namespace kestav::update
