// The Linux install routes: which one a program takes (decided before the user is
// asked), and the package route carried out with scripted system programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_platform.hpp"
#include "test_files.hpp"
#include "update/install.hpp"
#include "update/install_route.hpp"
#include "update/package_install.hpp"
#include "update/private_path.hpp"
#include "zip_fixture.hpp"

namespace kestav::update {
namespace {

namespace fs = std::filesystem;
using platform::ProcessResult;
using test::FakeSystemServices;
using test::makeZip;
using test::ProcessCall;
using test::ScratchDir;

TEST(PackageOwner, SearchArgumentsEscapePatternsAndNameTheOtherSideOfTheUsrMerge) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(packageSearchArguments("/usr/bin/kestav-admin"),
            (Args{"--search", "/usr/bin/kestav-admin", "/bin/kestav-admin"}));
  EXPECT_EQ(packageSearchArguments("/bin/kestav-admin"),
            (Args{"--search", "/bin/kestav-admin", "/usr/bin/kestav-admin"}));
  EXPECT_EQ(packageSearchArguments("/opt/a*b/[x]?\\/app"), (Args{"--search", "/opt/a\\*b/\\[x\\]\\?\\\\/app"}));
  EXPECT_EQ(packageSearchArguments("/usr/binary/app"), (Args{"--search", "/usr/binary/app"}));
}

TEST(PackageOwner, IsReadFromTheLineThatNamesThisVeryPath) {
  const fs::path exe = "/usr/bin/kestav-admin";
  const std::pair<std::string, std::string> cases[] = {
      {"kestav-admin: /usr/bin/kestav-admin\n", "kestav-admin"},
      {"kestav-admin:amd64: /usr/bin/kestav-admin\n", "kestav-admin"},
      {"other, kestav-admin: /usr/bin/kestav-admin\r\n", "other"},
      {"coreutils: /bin/kestav-admin\n", "coreutils"},  // the database names the merged alias
      {"dpkg-query: no path found matching pattern /usr/bin/kestav-admin\n", ""},
      {"diversion by local from: /usr/bin/kestav-admin\ndiversion by local to: /usr/bin/x\n", ""},
      {"kestav-admin: /usr/bin/kestav-admin.real\nkestav-admin: /usr/bin\n", ""},
      {"", ""},
  };
  for (const auto& [output, owner] : cases) EXPECT_EQ(packageOwning(output, exe), owner) << output;
}

TEST(PrivateFolder, EveryFolderUpToTheRootMustBeOursOrRootsAndNotOpenToOthers) {
  ScratchDir scratch;
  fs::create_directories(scratch / "mine" / "deep");
  ASSERT_TRUE(checkPrivateFolder(scratch / "mine" / "deep").ok());
  EXPECT_TRUE(checkPrivateFolder("/tmp").ok());  // open to all, but sticky
  ::chmod((scratch / "mine").c_str(), 0777);
  const auto open = checkPrivateFolder(scratch / "mine" / "deep");
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error().text, (fs::canonical(scratch / "mine")).string() + ", which other users may change");
  ::chmod((scratch / "mine").c_str(), 01777);
  EXPECT_TRUE(checkPrivateFolder(scratch / "mine" / "deep").ok());
  fs::create_directories(scratch / "other");
  ASSERT_EQ(::chown((scratch / "other").c_str(), 65534, 65534), 0);
  const auto foreign = checkPrivateFolder(scratch / "other");
  ASSERT_FALSE(foreign.ok());
  EXPECT_TRUE(foreign.error().text.ends_with(", which belongs to another user")) << foreign.error().text;
}

// The system programs as executable files in a scratch folder, and a dpkg-query that
// knows which paths a package owns.
class LinuxRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.target = "linux";
    platform_.temp = scratch_ / "temp";
    fs::create_directories(platform_.temp);
    fs::create_directories(scratch_ / "bin");
    fs::create_directories(scratch_ / "tools");
    test::writeFile(executable_, "old program");
    platform_.executable = executable_;
    tools_ = {scratch_ / "tools" / "dpkg-query", scratch_ / "tools" / "dpkg-deb", scratch_ / "tools" / "pkexec",
              scratch_ / "tools" / "apt-get"};
    for (const fs::path& tool : {tools_.pkexec, tools_.aptGet}) {
      test::writeFile(tool, "#!/bin/sh\n");
      fs::permissions(tool, fs::perms(0755));
    }
    platform_.onRun = [this](const ProcessCall& call) { return answer(call); };
  }

  Result<ProcessResult> answer(const ProcessCall& call) {
    if (call.program == tools_.dpkgQuery.string() && call.args.front() == "--search") {
      if (owner_.empty()) return ProcessResult{1, "dpkg-query: no path found matching pattern " + call.args[1] + "\n"};
      return ProcessResult{0, owner_ + ": " + executable_.string() + "\n"};
    }
    if (call.program == tools_.dpkgQuery.string()) return ProcessResult{0, recorded_ + "\n"};
    if (call.program == tools_.dpkgDeb.string()) return ProcessResult{0, fields_};
    if (call.program == tools_.pkexec.string()) return installed_;
    return fail("no such program");
  }

  UpdateResult<InstallRoute> route() { return chooseInstallRoute(platform_, tools_); }

  InstallRequest packageRequest() {
    return {InstallRoute{InstallRouteKind::Package, executable_, "kestav-admin", tools_}, false, "0.0.2"};
  }

  ScratchDir scratch_;
  fs::path executable_ = scratch_ / "bin" / "kestav-admin";
  FakeSystemServices platform_;
  PackageTools tools_;
  std::string owner_;
  std::string fields_ = "Package: kestav-admin\nVersion: 0.0.2\n";
  Result<ProcessResult> installed_ = ProcessResult{0, ""};
  std::string recorded_ = "0.0.2 ii ";
};

TEST_F(LinuxRoutes, AProgramOfAPackageGoesThroughThePackageTools) {
  owner_ = "kestav-admin";
  const auto chosen = route();
  ASSERT_TRUE(chosen.ok()) << chosen.error().text;
  EXPECT_EQ(chosen->kind, InstallRouteKind::Package);
  EXPECT_EQ(chosen->package, "kestav-admin");
  EXPECT_EQ(chosen->executable, executable_);
  ASSERT_EQ(platform_.calls.size(), 1u);
  EXPECT_EQ(platform_.calls[0],
            (ProcessCall{tools_.dpkgQuery.string(), packageSearchArguments(executable_), true, true}));
}

TEST_F(LinuxRoutes, AnyOtherProgramIsReplacedInPlaceWhereItsFolderIsWritable) {
  auto chosen = route();
  ASSERT_TRUE(chosen.ok()) << chosen.error().text;
  EXPECT_EQ(chosen->kind, InstallRouteKind::InPlace);
  // No dpkg at all on this system: the same.
  platform_.onRun = [](const ProcessCall&) { return Result<ProcessResult>(fail("No such file or directory")); };
  chosen = route();
  ASSERT_TRUE(chosen.ok()) << chosen.error().text;
  EXPECT_EQ(chosen->kind, InstallRouteKind::InPlace);
}

TEST_F(LinuxRoutes, WhatCannotSucceedIsSaidWithAPlainReason) {
  const std::string prefix = "Unable to prepare the updater: cannot install updates here: ";
  // (owner, executable, tool removed, private temporary folder, expected text after the prefix)
  struct Case {
    std::string owner;
    fs::path executable;
    fs::path removed;
    bool privateTemp;
    std::string text;
  };
  const fs::path unreachable = scratch_ / "gone" / "kestav-admin";  // root may write anything else
  const std::string owned =
      executable_.string() + " belongs to the package kestav-admin, and installing packages needs ";
  const Case cases[] = {
      {"",
       unreachable,
       {},
       true,
       unreachable.string() + " belongs to no installed package, and this user may not replace it"},
      {"kestav-admin", executable_, tools_.pkexec, true,
       owned + tools_.pkexec.string() + " (polkit), which is missing"},
      {"kestav-admin", executable_, tools_.aptGet, true, owned + tools_.aptGet.string() + ", which is missing"},
      {"kestav-admin",
       executable_,
       {},
       false,
       "the package would wait for its installation in " + fs::canonical(platform_.temp).string() +
           ", which other users may change; set TMPDIR to a folder of this user's own"},
  };
  for (const auto& c : cases) {
    owner_ = c.owner;
    platform_.executable = c.executable;
    if (!c.removed.empty()) fs::rename(c.removed, c.removed.string() + ".away");
    ::chmod(platform_.temp.c_str(), c.privateTemp ? 0700 : 0777);
    const auto chosen = route();
    ASSERT_FALSE(chosen.ok()) << c.text;
    EXPECT_EQ(chosen.error(), builderError("cannot install updates here: " + c.text));
    EXPECT_EQ(chosen.error().text, prefix + c.text);
    if (!c.removed.empty()) fs::rename(c.removed.string() + ".away", c.removed);
  }
  ::chmod(platform_.temp.c_str(), 0700);
  platform_.executable = fail("cannot read /proc/self/exe");
  EXPECT_EQ(route().error(), ioError("cannot read /proc/self/exe"));
}

TEST_F(LinuxRoutes, WindowsAsksNothingOfTheSystem) {
  platform_.target = "windows";
  const auto chosen = route();
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen->kind, InstallRouteKind::Windows);
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(LinuxRoutes, ThePackageIsCheckedInstalledElevatedAndConfirmed) {
  const auto outcome =
      installFromArchive(makeZip({{"kestav-admin", "program", false}, {"kestav-admin_0.0.2_amd64.deb", "deb", false}}),
                         packageRequest(), Settings{}, platform_);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(*outcome, InstallOutcome::PackageInstalled);
  ASSERT_EQ(platform_.calls.size(), 3u);
  const std::string deb = platform_.calls[0].args[1];
  EXPECT_EQ(platform_.calls[0],
            (ProcessCall{tools_.dpkgDeb.string(), {"--field", deb, "Package", "Version"}, true, true}));
  // The file in the private extraction folder, by its canonical path; pkexec runs apt-get on it.
  EXPECT_EQ(fs::path(deb).parent_path().parent_path(), fs::canonical(platform_.temp));
  EXPECT_EQ(fs::path(deb).filename(), "kestav-admin_0.0.2_amd64.deb");
  EXPECT_EQ(platform_.calls[1],
            (ProcessCall{
                tools_.pkexec.string(), {tools_.aptGet.string(), "install", "--yes", "--no-remove", deb}, true, true}));
  EXPECT_EQ(platform_.calls[2], (ProcessCall{tools_.dpkgQuery.string(),
                                             {"--show", "--showformat=${Version} ${db:Status-Abbrev}", "kestav-admin"},
                                             true,
                                             true}));
  EXPECT_TRUE(fs::is_empty(platform_.temp));  // nothing is left once it has been installed
  EXPECT_EQ(test::readFile(executable_), "old program");
}

TEST_F(LinuxRoutes, APackageThatIsNotTheOneOfferedIsNeverHandedToTheSystem) {
  const std::string deb = "kestav-admin_0.0.2_amd64.deb";
  struct Case {
    std::vector<test::ZipEntry> entries;
    std::string fields;
    UpdaterError error;
  };
  const Case cases[] = {
      {{{"kestav-admin", "program only", false}},
       fields_,
       hostApiError("the update archive holds no .deb package at its top level")},
      {{{"a.deb", "1", false}, {"b.deb", "2", false}},
       fields_,
       hostApiError("the update archive holds more than one .deb package (a.deb, b.deb)")},
      {{{"new release.deb", "x", false}},
       fields_,
       hostApiError("the update archive's package has an unusual name: new release.deb")},
      {{{deb, "deb", false}},
       "Package: kestav-admin\nVersion: 0.0.1\n",
       hostApiError("the update archive's " + deb + " is kestav-admin 0.0.1, not kestav-admin 0.0.2")},
      {{{deb, "deb", false}},
       "Package: other-product\nVersion: 0.0.2\n",
       hostApiError("the update archive's " + deb + " is other-product 0.0.2, not kestav-admin 0.0.2")},
  };
  for (const auto& c : cases) {
    platform_.calls.clear();
    fields_ = c.fields;
    const auto outcome = installFromArchive(makeZip(c.entries), packageRequest(), Settings{}, platform_);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, c.error.text);
    for (const auto& call : platform_.calls) EXPECT_NE(call.program, tools_.pkexec.string());
    EXPECT_TRUE(fs::is_empty(platform_.temp));
  }
}

TEST_F(LinuxRoutes, AFailedInstallationSaysWhyAndLeavesNothingBehind) {
  const std::string what = "`kestav-admin 0.0.2 was not installed: ";
  const std::pair<Result<ProcessResult>, std::string> cases[] = {
      {ProcessResult{126, ""}, what + "the authentication was dismissed`"},
      {ProcessResult{127, "Error executing command as another user: Not authorized\n"},
       what + "pkexec could not obtain the authorization to install it`"},
      {ProcessResult{100,
                     "Reading package lists...\nE: Unmet dependencies.\nE: Could not get lock /var/lib/dpkg/lock\n"},
       what + "apt-get: Could not get lock /var/lib/dpkg/lock`"},
      {ProcessResult{-1, ""}, what + "apt-get ended with exit code -1`"},
      {fail("Permission denied"), what + "Permission denied`"},
  };
  for (const auto& [ran, text] : cases) {
    installed_ = ran;
    const auto outcome = installFromArchive(makeZip({{"kestav-admin_0.0.2_amd64.deb", "deb", false}}), packageRequest(),
                                            Settings{}, platform_);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, text);
    EXPECT_TRUE(fs::is_empty(platform_.temp));
  }
  // Reported as done, but dpkg does not record the new version installed.
  installed_ = ProcessResult{0, ""};
  recorded_ = "0.0.2 iU ";
  const auto outcome = installFromArchive(makeZip({{"kestav-admin_0.0.2_amd64.deb", "deb", false}}), packageRequest(),
                                          Settings{}, platform_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), ioError("the installation ended, but dpkg records kestav-admin as 0.0.2 iU"));
}

}  // namespace
}  // namespace kestav::update
