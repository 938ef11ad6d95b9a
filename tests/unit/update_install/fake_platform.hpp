#pragma once
// A fake of the system services for the installation tests: records the processes
// the update would start or run, answers with configured results, and names the
// target system, executable, temporary folder and environment.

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

class FakeSystemServices : public platform::SystemServices {
 public:
  std::string target = "windows";
  std::filesystem::path temp;
  Result<std::filesystem::path> executable = std::filesystem::path("C:\\Program Files\\App\\App.exe");
  // Decide each call's result; default: started, exit code 0.
  std::function<Status(const ProcessCall&)> onStart = [](const ProcessCall&) { return Status{}; };
  std::function<Result<platform::ProcessResult>(const ProcessCall&)> onRun = [](const ProcessCall&) {
    return Result<platform::ProcessResult>(platform::ProcessResult{0, ""});
  };
  std::optional<std::string> systemRoot = std::string(R"(C:\Windows)");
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
  Status moveFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) return fail(ec.message());
    return {};
  }
  Result<std::filesystem::path> currentExecutable() const override { return executable; }
  std::filesystem::path tempDir() const override { return temp; }
  std::string_view osTarget() const override { return target; }
  std::optional<std::string> environmentVariable(std::string_view name) const override {
    return name == "SYSTEMROOT" ? systemRoot : std::nullopt;
  }

  // Not used by installation.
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
