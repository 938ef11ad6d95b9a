#pragma once
// Win32 + WebView2 backend: the thread's message loop is the one event loop.

#include <windows.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/platform.hpp"

namespace kestav::platform::win32 {

class Win32Platform;

// Where the threads of question dialogs hand their answers to the UI thread, for as
// long as the platform exists.
class AnswerPost {
 public:
  explicit AnswerPost(Win32Platform* platform) : platform_(platform) {}
  void post(std::function<void()> task);
  void close();

 private:
  std::mutex mutex_;
  Win32Platform* platform_;
};

class Win32Platform final : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;
  // The hidden window that receives posted tasks; UI thread.
  Status start();

  // ---- event loop ----
  void post(std::function<void()> task) override;
  int run() override;
  void quit(int exitCode) override;
  // Nothing tells this backend to end yet: the session's end (WM_ENDSESSION) ends the
  // process without the windows being destroyed.
  void onEndRequested(std::function<void()>) override {}

  // ---- desktop ----
  Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options, WindowHandler& handler) override;
  std::string_view messageChannelScript() const override;
  void showQuestion(const Question& question, Window* owner, std::function<void(bool)> answered) override;

  // ---- system ----
  Status open(const OpenRequest& request) override;
  Status startProcess(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  Result<ProcessResult> runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   bool captureOutput) override;
  Status moveFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<std::filesystem::path> currentExecutable() const override { return executable_; }
  std::filesystem::path tempDir() const override;
  std::optional<std::filesystem::path> localDataDir() const override;
  std::string uiLanguage() const override;
  std::string_view osTarget() const override { return "windows"; }
  std::optional<std::string> environmentVariable(std::string_view name) const override;

 private:
  static LRESULT CALLBACK taskProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void runNextTask();

  // Taken at start-up: after an update has replaced the file the path still names it.
  Result<std::filesystem::path> executable_;
  HWND tasks_ = nullptr;
  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  bool wakePosted_ = false;
  bool quitting_ = false;
  std::shared_ptr<AnswerPost> answers_ = std::make_shared<AnswerPost>(this);
};

// The running executable's path as the system reports it.
Result<std::filesystem::path> executablePath();

}  // namespace kestav::platform::win32
