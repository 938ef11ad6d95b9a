#include "update/elevated_install.hpp"

#include <gtest/gtest.h>

#include <map>

#include "minisign_keys.hpp"
#include "test_files.hpp"

namespace kestav::update {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// The system seam over folders of a scratch directory: sessions and their temporary folders
// as given; a "package" is a file whose text is its ProductVersion, which is what the
// Windows Installer database of a real one would say.
class FolderSystem final : public platform::ElevatedInstallSystem {
 public:
  explicit FolderSystem(const fs::path& root) : root_(root) {}
  std::vector<platform::OperatorSession> sessions;
  std::string installed = "0.0.1";
  int installerExit = 0;
  std::vector<fs::path> installs;
  std::vector<std::uint32_t> started;
  std::vector<std::string> notes;

  std::vector<platform::OperatorSession> operatorSessions() override { return sessions; }
  Result<fs::path> createPrivateFolder() override {
    fs::create_directories(root_ / "private");
    return root_ / "private";
  }
  Status takeFile(const platform::OperatorSession&, const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    if (!fs::exists(from, ec)) return fail("not there");
    fs::copy_file(from, to, ec);
    fs::remove(from, ec);
    return {};
  }
  Result<std::vector<std::uint8_t>> readFile(const fs::path& file) override {
    std::error_code ec;
    if (!fs::exists(file, ec)) return fail("not there");
    const std::string text = test::readFile(file);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  Result<std::string> packageVersion(const fs::path& package) override { return test::readFile(package); }
  Result<std::string> installedVersion() override { return installed; }
  Result<int> install(const fs::path& package, const fs::path&) override {
    installs.push_back(package);
    lastInstalled = test::readFile(package);
    return installerExit;
  }
  Status startShell(const platform::OperatorSession& session) override {
    started.push_back(session.id);
    return {};
  }
  void note(std::string_view line) override { notes.emplace_back(line); }
  std::string lastInstalled;

 private:
  fs::path root_;
};

class ElevatedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.sessions = {{1, scratch_ / "one"}, {2, scratch_ / "two"}};
    fs::create_directories(scratch_ / "one" / "1");
    fs::create_directories(scratch_ / "two" / "2");
  }
  // A package of `version` at `folder`, with a signature by `key` (none: unsigned).
  void leave(const fs::path& folder, const std::string& version, const test::MinisignKey* key) {
    writeFile(folder / "App.msi", version);
    if (key) writeFile(folder / "App.msi.minisig", key->signatureFile(version, test::SignatureForm::Prehashed));
  }
  int run() { return runElevatedInstall(system_, {publisher_.publicKeyText(), "App.msi"}); }

  test::ScratchDir scratch_;
  test::MinisignKey publisher_;
  FolderSystem system_{scratch_.path()};
};

TEST_F(ElevatedInstall, OnlyASignedNewerPackageIsInstalled) {
  const test::MinisignKey stranger;
  struct Case {
    const char* what;
    std::string version;
    const test::MinisignKey* key;
    bool installed;
  };
  const std::vector<Case> cases = {
      {"unsigned", "0.0.2", nullptr, false},
      {"signed by another key", "0.0.2", &stranger, false},
      {"the installed version", "0.0.1", &publisher_, false},
      {"older", "0.0.0", &publisher_, false},
      {"no version", "not a version", &publisher_, false},
      {"newer", "0.0.2", &publisher_, true},
      {"newer, four fields", "0.1.0.7", &publisher_, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    system_.installs.clear();
    system_.started.clear();
    leave(scratch_ / "one", c.version, c.key);
    EXPECT_EQ(run(), c.installed ? platform::elevated_exit::kInstalled : platform::elevated_exit::kRefusedOrFailed);
    EXPECT_EQ(system_.installs.size(), c.installed ? 1U : 0U) << system_.notes.back();
    // Taken, so never looked at again; and the shell that ended for the task runs again.
    EXPECT_FALSE(fs::exists(scratch_ / "one" / "App.msi"));
    EXPECT_EQ(system_.started, std::vector<std::uint32_t>{1});
    fs::remove_all(scratch_ / "private");
  }
}

TEST_F(ElevatedInstall, TheCheckedCopyIsWhatWindowsInstallerGets) {
  leave(scratch_ / "two" / "2", "0.0.2", &publisher_);  // a per-session temporary folder
  EXPECT_EQ(run(), platform::elevated_exit::kInstalled);
  ASSERT_EQ(system_.installs.size(), 1U);
  EXPECT_EQ(system_.installs[0].parent_path(), scratch_ / "private");
  // The operator's file is gone: what could be swapped there now reaches nobody.
  EXPECT_FALSE(fs::exists(scratch_ / "two" / "2" / "App.msi"));
  EXPECT_EQ(system_.lastInstalled, "0.0.2");
  EXPECT_EQ(system_.started, std::vector<std::uint32_t>{2});
}

TEST_F(ElevatedInstall, AFailedInstallationOrNoPackageSaysSo) {
  leave(scratch_ / "one", "0.0.2", &publisher_);
  system_.installerExit = 1603;
  EXPECT_EQ(run(), platform::elevated_exit::kRefusedOrFailed);
  EXPECT_EQ(system_.started, std::vector<std::uint32_t>{1});
  system_.started.clear();
  EXPECT_EQ(run(), platform::elevated_exit::kNothingFound);
  EXPECT_TRUE(system_.started.empty());  // nobody asked: no shell ended for this run
}

}  // namespace
}  // namespace kestav::update
