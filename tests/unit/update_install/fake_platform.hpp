#pragma once
// A platform fake at the seam for the installation tests: records the processes
// the update would start or run, answers with configured results, and names the
// target system, executable and temporary folder. Window calls are not used here.

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace kestav::test {

struct ProcessCall {
  std::string program;
  std::vector<std::string> args;
  bool waited = false;    // runProcess rather than startProcess
  bool captured = false;  // output captured (runProcess only)
  bool operator==(const ProcessCall&) const = default;
};

class FakeInstallPlatform : public platform::Platform {
 public:
  std::string target = "windows";
  std::filesystem::path temp;
  Result<std::filesystem::path> executable = std::filesystem::path("C:\\Program Files\\App\\App.exe");
  // Decide each call's result; default: started, exit code 0.
  std::function<Status(const ProcessCall&)> onStart = [](const ProcessCall&) { return Status{}; };
  std::function<Result<platform::ProcessResult>(const ProcessCall&)> onRun = [](const ProcessCall&) {
    return Result<platform::ProcessResult>(platform::ProcessResult{0, ""});
  };
  std::vector<ProcessCall> calls;
  // When set, every call is also appended to this file, one program per line, so
  // that a forked child's calls survive it.
  std::optional<std::filesystem::path> callLog;

  Status startProcess(const std::filesystem::path& program, const std::vector<std::string>& args) override {
    ProcessCall call{program.string(), args, false, false};
    record(call);
    return onStart(call);
  }
  Result<platform::ProcessResult> runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             bool captureOutput) override {
    ProcessCall call{program.string(), args, true, captureOutput};
    record(call);
    return onRun(call);
  }
  Result<std::filesystem::path> currentExecutable() const override { return executable; }
  std::filesystem::path tempDir() const override { return temp; }
  std::string_view osTarget() const override { return target; }
  std::string_view arch() const override { return "x86_64"; }

  // Not used by installation.
  void post(std::function<void()>) override {}
  bool isUiThread() const override { return false; }
  int run() override { return 0; }
  void quit(int) override {}
  Result<std::unique_ptr<platform::Window>> createWindow(const platform::WindowOptions&, platform::WindowHandler&) override {
    return fail("no windows here");
  }
  void showQuestion(const platform::Question&, platform::Window*, std::function<void(bool)> answered) override {
    answered(false);
  }
  Status open(const platform::OpenRequest&) override { return fail("not here"); }
  std::optional<std::filesystem::path> localDataDir() const override { return std::nullopt; }
  std::string uiLanguage() const override { return "en-US"; }

 private:
  void record(const ProcessCall& call) {
    calls.push_back(call);
    if (callLog) std::ofstream(*callLog, std::ios::app) << call.program << "\n";
  }
};

}  // namespace kestav::test
