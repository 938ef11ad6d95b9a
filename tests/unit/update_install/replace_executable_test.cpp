#include "update/replace_executable.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "test_files.hpp"

namespace kestav::update {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::ScratchDir;
using test::writeFile;

struct Finished {
  int status = -1;
  std::string output;  // standard output and error
};

Finished run(const std::string& command) {
  Finished result;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    result.status = pclose(pipe);
  }
  return result;
}

bool killed(int status) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);  // as the shell reports it
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
std::string quoted(const fs::path& path) { return quoted(path.string()); }

// A program that says which one it is only when it is whole (its last line says it),
// long enough that copying it takes several writes.
std::string program(const std::string& name) {
  std::string text = "#!/bin/sh\n";
  while (text.size() < 200'000) text += "# padding, so that the copy takes several writes\n";
  return text + "echo " + name + "\n";
}

bool hasStrace() { return run("strace -V").status == 0; }

// One system call of a trace written with `strace -f -y`, and which call of its name it is.
struct Call {
  std::string name;
  int ordinal = 0;  // from 1, as strace's `when=` counts
  std::string line;
};

std::vector<Call> callsOf(const std::string& trace) {
  static const std::regex shape(R"(^\d+\s+([a-z0-9_]+)\()");
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, shape)) calls.push_back({match[1], ++seen[match[1]], line});
  }
  return calls;
}

class ReplaceExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(replacement_, program("new"));
    installOld();
  }
  void installOld() {
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    writeFile(executable_, program("old"));
    fs::permissions(executable_, fs::perms(0755));
  }
  std::string replaceCommand(const fs::path& executable) const {
    return quoted(std::string(KESTAV_REPLACE_EXECUTABLE_TOOL)) + " " + quoted(executable) + " " + quoted(replacement_);
  }
  // The names in the executable's folder, links not followed, folders with a "/".
  std::vector<std::string> binFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bin_)) {
      names.push_back(entry.path().filename().string() + (fs::is_directory(entry.symlink_status()) ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // What the installed program prints when it is started.
  std::string started() const { return run(quoted(executable_)).output; }
  std::size_t stagingCopies() const {
    static const std::regex name(R"(\.kestav-admin\.update-[A-Za-z0-9]{6})");
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(bin_)) {
      count += std::regex_match(entry.path().filename().string(), name) ? 1 : 0;
    }
    return count;
  }

  ScratchDir scratch_;
  fs::path bin_ = scratch_ / "bin";
  fs::path executable_ = bin_ / "kestav-admin";
  fs::path replacement_ = scratch_ / "extracted-kestav-admin";
};

// Each step is killed at its real system call (strace stops the process as it enters it).
TEST_F(ReplaceExecutable, AKillAtAnyStepLeavesTheOldOrTheNewProgramAndTheNextUpdateTidiesUp) {
  if (!hasStrace()) GTEST_SKIP() << "strace is not installed (scripts/bootstrap installs it)";
  // A sanitized build's leak check cannot run under a tracer.
  const std::string traced = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq ";

  // A first run, traced, finds each step's system call.
  const fs::path log = scratch_ / "trace.log";
  const Finished dry = run(traced + "-y -o " + quoted(log) + " -- " + replaceCommand(executable_));
  ASSERT_EQ(dry.status, 0) << dry.output;
  ASSERT_EQ(readFile(executable_), program("new"));
  const std::vector<Call> calls = callsOf(readFile(log));
  const std::string staging = bin_.string() + "/.kestav-admin.update-";
  const std::string folder = "<" + bin_.string() + ">";
  auto find = [&](auto matches, std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (matches(calls[i])) return i;
    }
    return calls.size();
  };
  const std::size_t open = find([&](const Call& c) {
    return c.name == "openat" && c.line.find(staging) != std::string::npos &&
           c.line.find("O_CREAT") != std::string::npos;
  });
  auto writesStaging = [&](const Call& c) {
    return c.name == "write" && c.line.find("<" + staging) != std::string::npos;
  };
  const std::size_t firstWrite = find(writesStaging, open);
  std::size_t lastWrite = firstWrite;
  for (std::size_t next = firstWrite; next < calls.size(); next = find(writesStaging, next + 1)) lastWrite = next;
  const std::size_t fileSync =
      find([&](const Call& c) { return c.name == "fsync" && c.line.find("<" + staging) != std::string::npos; }, open);
  const std::size_t rename =
      find([](const Call& c) { return c.name.starts_with("rename"); }, open);  // rename, renameat or renameat2
  const std::size_t folderSync =
      find([&](const Call& c) { return c.name == "fsync" && c.line.find(folder) != std::string::npos; }, open);
  // The copy is on disk before it is renamed, and the rename before the run ends.
  ASSERT_LT(open, firstWrite);
  ASSERT_LT(firstWrite, lastWrite);
  ASSERT_LT(lastWrite, fileSync);
  ASSERT_LT(fileSync, rename);
  ASSERT_LT(rename, folderSync);
  ASSERT_LT(folderSync, calls.size());

  struct Step {
    const char* name;
    std::size_t call;
    const char* program;  // what the folder holds afterwards
    bool stagingLeft;
  };
  const Step steps[] = {
      {"opening the staging copy", open, "old", false},
      {"the first write", firstWrite, "old", true},
      {"the last write", lastWrite, "old", true},
      {"syncing the copy", fileSync, "old", true},
      {"the rename", rename, "old", true},
      {"syncing the folder", folderSync, "new", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    installOld();
    const Call& call = calls[step.call];
    const Finished killedRun =
        run(traced + "-o /dev/null -e inject=" + call.name + ":signal=SIGKILL:when=" + std::to_string(call.ordinal) +
            " -- " + replaceCommand(executable_));
    EXPECT_TRUE(killed(killedRun.status)) << killedRun.status << " " << killedRun.output;
    EXPECT_TRUE(readFile(executable_) == program(step.program)) << "not byte-equal to the " << step.program << " one";
    EXPECT_EQ(started(), std::string(step.program) + "\n");
    EXPECT_EQ(stagingCopies(), step.stagingLeft ? 1u : 0u);

    const Finished next = run(replaceCommand(executable_));
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(binFolder(), std::vector<std::string>{"kestav-admin"});
    EXPECT_EQ(started(), "new\n");
    EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0755));
  }
}

TEST_F(ReplaceExecutable, OnlyStaleStagingCopiesOfThisProgramAreRemoved) {
  for (const char* stale : {".kestav-admin.update-Ab12Cd", ".kestav-admin.update-000000"}) {
    writeFile(bin_ / stale, "left by a killed run");
  }
  const char* others[] = {".kestav-admin.update-Ab12C", ".kestav-admin.update-Ab12Cde", ".kestav-admin.update-Ab_2Cd",
                          ".other.update-Ab12Cd",       "kestav-admin.update-Ab12Cd",   ".kestav-admin.update-Busy01"};
  for (const char* other : others) writeFile(bin_ / other, "not a stale copy of this program");
  fs::create_directory(bin_ / ".kestav-admin.update-Folder");
  const fs::path outside = scratch_ / "outside";
  writeFile(outside, "behind a link");
  fs::create_symlink(outside, bin_ / ".kestav-admin.update-Link01");
  // A copy that another run is still writing is locked by it.
  const int busy = ::open((bin_ / ".kestav-admin.update-Busy01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  const auto replaced = replaceExecutable(executable_, replacement_);
  ::close(busy);
  ASSERT_TRUE(replaced.ok()) << replaced.error().text;
  EXPECT_EQ(binFolder(),
            (std::vector<std::string>{".kestav-admin.update-Ab12C", ".kestav-admin.update-Ab12Cde",
                                      ".kestav-admin.update-Ab_2Cd", ".kestav-admin.update-Busy01",
                                      ".kestav-admin.update-Folder/", ".kestav-admin.update-Link01",
                                      ".other.update-Ab12Cd", "kestav-admin", "kestav-admin.update-Ab12Cd"}));
  EXPECT_EQ(readFile(outside), "behind a link");
  EXPECT_EQ(readFile(executable_), program("new"));
}

TEST_F(ReplaceExecutable, AFullDiskIsReportedAsSuchAndLeavesTheOldProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system in a private mount namespace needs root";
  if (run("unshare --version").status != 0) GTEST_SKIP() << "unshare is not installed";
  // 256 KiB hold the old program, not the new one beside it.
  const fs::path disk = scratch_ / "disk";
  fs::create_directory(disk);
  const fs::path installed = disk / "kestav-admin";
  const std::string script = "mount -t tmpfs -o size=256k tmpfs " + quoted(disk) + " && cp -p " + quoted(executable_) +
                             " " + quoted(installed) + " && { " + replaceCommand(installed) +
                             "; echo \"exit $?\"; cmp -s " + quoted(executable_) + " " + quoted(installed) +
                             " && echo old program intact; ls -A " + quoted(disk) + "; }";
  const Finished result = run("unshare --mount --propagation private -- sh -c " + quoted(script));
  EXPECT_EQ(result.output, "`No space left on device`\nexit 1\nold program intact\nkestav-admin\n");
}

}  // namespace
}  // namespace kestav::update
