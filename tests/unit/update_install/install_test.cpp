#include "update/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_platform.hpp"
#include "test_files.hpp"
#include "update/windows_route.hpp"
#include "zip_fixture.hpp"

namespace kestav::update {
namespace {

namespace fs = std::filesystem;
using test::FakeSystemServices;
using test::makeZip;
using test::ProcessCall;
using test::readFile;
using test::ScratchDir;

// Matches the system root C:\Windows, the default both of run() below and of the fake platform.
const std::string kPowerShell = R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)";
// Forward slashes let the host's path functions split it; the file name "App.exe" gives the task
// "Update App - Skip UAC" and the package "App.msi".
const std::string kExecutable = "/opt/App/App.exe";

// The expected commands below rely on these settings meaning Passive mode with no installer
// arguments. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value.
Settings productSettings() {
  auto settings = makeSettings({"https://console.kestav.invalid/", ""});
  EXPECT_TRUE(settings.ok());
  return *settings;
}

class WindowsRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.temp = scratch_.path();
    platform_.executable = fs::path(kExecutable);
    fs::create_directories(extraction_);
  }
  // The folder's top level holds `names` (as files); runs the route over it.
  UpdateResult<RouteOutcome> run(const std::vector<std::string>& names, bool elevated,
                                 std::optional<std::string> systemRoot = R"(C:\Windows)") {
    for (const auto& name : names) test::writeFile(extraction_ / name, "installer " + name);
    return runWindowsRoute({extraction_, names, elevated, std::move(systemRoot)}, updater_, platform_);
  }
  std::string path(const fs::path& p) const { return p.string(); }
  ProcessCall powershellCall(const fs::path& package) const {
    return {kPowerShell,
            {"-NoProfile", "-windowstyle", "hidden", "Start-Process", "-Wait", "-FilePath",
             R"($env:SYSTEMROOT\System32\msiexec.exe)", "-ArgumentList", "/i,", "\"\"\"" + path(package) + "\"\"\"",
             ", /passive, /l*v, \"\"\"" + path(extraction_ / "install.log") + "\"\"\", /promptrestart;",
             "Start-Process", "\"" + kExecutable + "\""},
            false,
            false};
  }

  ScratchDir scratch_;
  // Built from scratch_, so it must stay declared after it.
  fs::path extraction_ = scratch_ / ".tmpAbC123";
  UpdaterSettings updater_ = productSettings().updater;
  FakeSystemServices platform_;
};

TEST_F(WindowsRoute, ExecutableInstallerIsStartedWithModeArguments) {
  // The executable is listed before the package and wins; although the run is elevated, the task
  // tool is not asked, since tasks serve packages only.
  auto outcome = run({"notes.txt", "setup.exe", "package.msi"}, true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end, RouteEnd::InstallerStarted);
  EXPECT_EQ(platform_.calls, (std::vector<ProcessCall>{{path(extraction_ / "setup.exe"), {}, false, false}}));

  // Calls pile up over runs, so they are cleared to make index 0 the second run's call.
  platform_.calls.clear();
  updater_.windowsInstallMode = WindowsInstallMode::Quiet;
  updater_.installerArgs = {"--lang", "de"};
  outcome = run({"setup.exe"}, false);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(platform_.calls.at(0).args, (std::vector<std::string>{"/S", "--lang", "de"}));
}

TEST_F(WindowsRoute, ExecutableInstallerThatCannotStartAbandonsTheRun) {
  platform_.onStart = [](const ProcessCall&) { return Status(fail("The system cannot find the file specified.")); };
  const auto outcome = run({"setup.exe"}, false);
  // A failed start is still an ok result: the failure travels in the outcome as Abandoned with a
  // diagnostic, not as an error.
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end, RouteEnd::Abandoned);
  EXPECT_EQ(outcome->diagnostic, "installer failed to start: The system cannot find the file specified.");
}

TEST_F(WindowsRoute, NoTopLevelInstallerStartsNothing) {
  // The upper-case names do not count as installers, and without a package even an elevated run
  // does not query the task.
  const auto outcome = run({"SETUP.EXE", "PACKAGE.MSI", "readme.txt"}, true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end, RouteEnd::NothingToInstall);
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(WindowsRoute, PackageGoesThroughPowerShellWithoutTheTaskTool) {
  const auto outcome = run({"package.msi"}, false);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end, RouteEnd::InstallerStarted);
  // The run is not elevated, so the list holds no schtasks call at all.
  EXPECT_EQ(platform_.calls, std::vector<ProcessCall>{powershellCall(extraction_ / "package.msi")});
}

TEST_F(WindowsRoute, WindowsInstallerIsStartedDirectlyWhenPowerShellCannotBe) {
  for (const auto& root : {std::optional<std::string>(R"(C:\Windows)"), std::optional<std::string>()}) {
    platform_.calls.clear();
    // The fallback's own failure is ignored too: the run still ends as started.
    platform_.onStart = [](const ProcessCall&) { return Status(fail("cannot start")); };
    const auto outcome = run({"package.msi"}, false, root);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->end, RouteEnd::InstallerStarted);
    ASSERT_EQ(platform_.calls.size(), 2u);
    EXPECT_EQ(platform_.calls[0].program, root ? kPowerShell : "powershell.exe");
    EXPECT_EQ(platform_.calls[0].args[6], R"($env:SYSTEMROOT\System32\msiexec.exe)");
    EXPECT_EQ(platform_.calls[1], (ProcessCall{root ? R"(C:\Windows\System32\msiexec.exe)" : "msiexec.exe",
                                               {"/i", path(extraction_ / "package.msi"), "/passive", "/l*v",
                                                path(extraction_ / "install.log"), "/promptrestart"},
                                               false,
                                               false}));
  }
}

TEST_F(WindowsRoute, MissingTaskFallsBackToPowerShellWithThePackageInPlace) {
  // Exit code 1 from the query means that there is no such task. The route then neither moves the
  // package nor sends "/RUN".
  platform_.onRun = [](const ProcessCall&) {
    return Result<platform::ProcessResult>(platform::ProcessResult{1, "ERROR"});
  };
  const auto outcome = run({"package.msi"}, true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(platform_.calls,
            (std::vector<ProcessCall>{{"schtasks", {"/QUERY", "/TN", "Update App - Skip UAC"}, true, true},
                                      powershellCall(extraction_ / "package.msi")}));
  EXPECT_TRUE(fs::exists(extraction_ / "package.msi"));
}

TEST_F(WindowsRoute, TaskToolThatCannotRunAtAllIsNoError) {
  // Here the tool itself fails to run, unlike the exit code 1 of the test above; the route treats
  // both as a missing task.
  platform_.onRun = [](const ProcessCall&) { return Result<platform::ProcessResult>(fail("not found")); };
  const auto outcome = run({"package.msi"}, true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(platform_.calls.back(), powershellCall(extraction_ / "package.msi"));
}

TEST_F(WindowsRoute, ElevatedTaskReceivesThePackageAndEndsTheRun) {
  // The fake's default exit code 0 answers both the query and the run, so the task takes over and
  // PowerShell is not started.
  const auto outcome = run({"package.msi"}, true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end, RouteEnd::InstallerStarted);
  // Both calls are waited for, but only the query has its output captured.
  EXPECT_EQ(platform_.calls,
            (std::vector<ProcessCall>{{"schtasks", {"/QUERY", "/TN", "Update App - Skip UAC"}, true, true},
                                      {"schtasks", {"/RUN", "/TN", "Update App - Skip UAC"}, true, false}}));
  // Moved (replacing an older one) to the temporary folder, named after the executable.
  EXPECT_FALSE(fs::exists(extraction_ / "package.msi"));
  EXPECT_EQ(readFile(scratch_ / "App.msi"), "installer package.msi");
}

TEST_F(WindowsRoute, ThePackagesSignatureGoesBesideItForTheTask) {
  test::writeFile(scratch_ / "App.msi.minisig", "left over from an earlier run");
  const auto outcome = run({"package.msi.minisig", "package.msi"}, true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end, RouteEnd::InstallerStarted);
  EXPECT_EQ(readFile(scratch_ / "App.msi"), "installer package.msi");
  EXPECT_EQ(readFile(scratch_ / "App.msi.minisig"), "installer package.msi.minisig");
  EXPECT_FALSE(fs::exists(extraction_ / "package.msi.minisig"));
}

TEST_F(WindowsRoute, FailedTaskRunInstallsTheMovedPackageThroughPowerShell) {
  // A file already at the task's path must be overwritten; the last check would find this text if
  // it were kept.
  test::writeFile(scratch_ / "App.msi", "left over from an earlier run");
  platform_.onRun = [](const ProcessCall& call) {
    // The query succeeds with 0 and only "/RUN" reports 1, so the failure comes after the package
    // has been moved.
    return Result<platform::ProcessResult>(platform::ProcessResult{call.args[0] == "/RUN" ? 1 : 0, ""});
  };
  const auto outcome = run({"package.msi"}, true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end, RouteEnd::InstallerStarted);
  // PowerShell must get the new path, because the package is no longer in the extraction folder.
  EXPECT_EQ(platform_.calls.back(), powershellCall(scratch_ / "App.msi"));
  EXPECT_EQ(readFile(scratch_ / "App.msi"), "installer package.msi");
}

TEST_F(WindowsRoute, TaskRouteFailuresThatAbandonTheRun) {
  // The task tool cannot be started for "/RUN".
  platform_.onRun = [](const ProcessCall& call) {
    // An error from "/RUN", unlike a nonzero exit code, ends the run without trying PowerShell.
    if (call.args[0] == "/RUN") return Result<platform::ProcessResult>(fail("Access is denied."));
    return Result<platform::ProcessResult>(platform::ProcessResult{0, ""});
  };
  auto outcome = run({"package.msi"}, true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end, RouteEnd::Abandoned);
  EXPECT_EQ(outcome->diagnostic, "failed to start updater task: Access is denied.");

  // The package cannot be moved: a directory stands at the task's path.
  EXPECT_TRUE(fs::remove(scratch_ / "App.msi"));  // moved there by the first run
  // A file cannot be renamed onto a directory, so the move fails. The earlier file had to go
  // first, as a directory cannot be created over it.
  fs::create_directories(scratch_ / "App.msi" / "occupied");
  // run() writes package.msi anew, since the first run moved it away. The move comes before
  // "/RUN", so the failure still configured for that call is not reached.
  outcome = run({"package.msi"}, true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->end, RouteEnd::Abandoned);
  // Only the start is compared, because the rest is the operating system's message.
  EXPECT_TRUE(outcome->diagnostic.starts_with("Unable to move update MSI: ")) << outcome->diagnostic;
}

TEST_F(WindowsRoute, UnknownExecutablePathSkipsTheTaskAndFailsTheNormalRoute) {
  // Both ways need the executable's path: the task for its name, PowerShell to start the program
  // again. Without it the route returns an error, not an Abandoned outcome, before any process is
  // started.
  platform_.executable = fail("No such file or directory");
  const auto outcome = run({"package.msi"}, true);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), ioError("No such file or directory"));
  EXPECT_TRUE(platform_.calls.empty());
}

// ---- installFromArchive: unpacking, the target's route and what the caller is told ----

InstallRequest windowsRequest(bool withElevatedTask) { return {InstallRoute{}, withElevatedTask, "0.0.2"}; }

TEST(InstallFromArchive, WindowsStartsOnlyTheFirstListedInstallerAndSaysSo) {
  ScratchDir scratch;
  FakeSystemServices platform;
  platform.temp = scratch.path();
  platform.callLog = scratch / "calls.log";
  const auto archive = makeZip({{"a-setup.exe", "exe", false}, {"b-package.msi", "msi", false}});
  const auto settings = productSettings();

  const auto outcome = installFromArchive(archive, {}, settings, platform);
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(*outcome, InstallOutcome::InstallerStarted);

  // The extraction folder stays for the installer; its listing decides which one ran.
  fs::path folder;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    if (entry.is_directory()) folder = entry.path();
  }
  ASSERT_FALSE(folder.empty());
  std::string first;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.ends_with(".exe") || name.ends_with(".msi")) {
      first = name;
      break;
    }
  }
  const std::string expected = first == "a-setup.exe" ? (folder / first).string() : kPowerShell;
  EXPECT_EQ(readFile(scratch / "calls.log"), expected + "\n");
}

TEST(InstallFromArchive, WindowsInstallerOnlyInASubfolderIsNotInstalled) {
  ScratchDir scratch;
  FakeSystemServices platform;
  platform.temp = scratch.path();
  const auto archive = makeZip({{"bin/setup.exe", "exe", false}, {"SETUP.EXE", "upper", false}});
  const auto outcome = installFromArchive(archive, windowsRequest(true), productSettings(), platform);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(*outcome, InstallOutcome::NothingToInstall);
  EXPECT_TRUE(platform.calls.empty());
  EXPECT_EQ(test::filesBelow(scratch.path()).size(), 4u);  // folder, bin/, bin/setup.exe, SETUP.EXE
}

TEST(InstallFromArchive, AbandonedRunWritesOneLineAndReturnsNoError) {
  ScratchDir scratch;
  FakeSystemServices platform;
  platform.temp = scratch.path();
  platform.onStart = [](const ProcessCall&) { return Status(fail("Access is denied.")); };
  ::testing::internal::CaptureStderr();
  const auto outcome = installFromArchive(makeZip({{"setup.exe", "exe", false}}), {}, productSettings(), platform);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "installer failed to start: Access is denied.\n");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, InstallOutcome::Abandoned);
}

TEST(InstallFromArchive, ArchiveErrorsComeBackAsValues) {
  ScratchDir scratch;
  FakeSystemServices platform;
  platform.temp = scratch.path();
  const auto outcome = installFromArchive(makeZip({{"../setup.exe", "exe", false}}), {}, productSettings(), platform);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind, UpdaterErrorKind::HostApi);
  EXPECT_FALSE(fs::exists(scratch / "setup.exe"));
}

class InPlaceInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.target = "linux";
    platform_.temp = scratch_ / "temp";
    fs::create_directories(platform_.temp);
    fs::create_directories(scratch_ / "bin");
    test::writeFile(executable_, "old program");
    fs::permissions(executable_, fs::perms(0751));
    platform_.executable = executable_;
  }
  std::vector<std::string> binFolder() const { return test::filesBelow(scratch_ / "bin"); }
  InstallRequest inPlace() const { return {{InstallRouteKind::InPlace, executable_, {}, {}}, false, "0.0.2"}; }

  ScratchDir scratch_;
  fs::path executable_ = scratch_ / "bin" / "kestav-admin";
  FakeSystemServices platform_;
};

TEST_F(InPlaceInstall, TopLevelFileWithTheExecutablesNameReplacesIt) {
  const auto outcome = installFromArchive(makeZip({{"kestav-admin", "new program", false}, {"README", "r", false}}),
                                          inPlace(), productSettings(), platform_);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(*outcome, InstallOutcome::Installed);
  EXPECT_EQ(readFile(executable_), "new program");
  EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0751));
  EXPECT_EQ(binFolder(), std::vector<std::string>{"kestav-admin"});  // no staging file left
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(InPlaceInstall, OtherArchivesInstallNothing) {
  const std::vector<test::ZipEntry> archives[] = {
      {{"bin/kestav-admin", "nested", false}},
      {test::dirEntry("kestav-admin/"), {"kestav-admin/x", "dir of that name", false}},
      {{"KESTAV-ADMIN", "other case", false}, {"setup.exe", "windows only", false}},
  };
  for (const auto& entries : archives) {
    const auto outcome = installFromArchive(makeZip(entries), inPlace(), productSettings(), platform_);
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_EQ(*outcome, InstallOutcome::NothingToInstall);
    EXPECT_EQ(readFile(executable_), "old program");
  }
}

TEST_F(InPlaceInstall, FailuresLeaveTheOldProgram) {
  // The executable's folder cannot take the staging copy: here it is a file, since
  // permissions do not stop a test running as root.
  auto request = inPlace();
  request.route.executable = executable_ / "nested";
  auto outcome = installFromArchive(makeZip({{"nested", "new", false}}), request, productSettings(), platform_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind, UpdaterErrorKind::Io);
  EXPECT_EQ(readFile(executable_), "old program");
  EXPECT_TRUE(fs::is_empty(platform_.temp));  // the extraction folder went with the run
}

}  // namespace
}  // namespace kestav::update
