#pragma once
// GTK 3 + WebKitGTK backend: the GLib main loop is the one event loop.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include <glib.h>

#include "platform/platform.hpp"

namespace kestav::platform::gtk {

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;

  void post(std::function<void()> task) override;
  int run() override;
  void quit(int exitCode) override;
  void onEndRequested(std::function<void()> ended) override;

  Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options, WindowHandler& handler) override;
  std::string_view messageChannelScript() const override;
  void showQuestion(const Question& question, Window* owner, std::function<void(bool)> answered) override;

  Status open(const OpenRequest& request) override;
  Status startProcess(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  Result<ProcessResult> runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   bool captureOutput) override;
  Status moveFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<std::filesystem::path> currentExecutable() const override;
  std::filesystem::path tempDir() const override;
  std::optional<std::filesystem::path> localDataDir() const override;
  std::string uiLanguage() const override;
  std::string_view osTarget() const override { return "linux"; }
  std::optional<std::string> environmentVariable(std::string_view name) const override;

 private:
  // How long the end waits for the engine's helper processes, and how often it looks.
  static constexpr std::chrono::seconds kEngineEndTimeout{5};
  static constexpr std::chrono::milliseconds kEngineEndPoll{20};

  static gboolean drain(gpointer self);
  static gboolean endSignalled(gpointer self);
  static gboolean endLoopOnceEngineEnded(gpointer self);
  void endLoop();

  // Read once at start-up: after an update has replaced the file, the kernel's link
  // names the old, deleted one.
  Result<std::filesystem::path> executable_;
  GMainLoop* loop_;
  int exitCode_ = 0;
  bool quitting_ = false;   // quit() was called: the loop ends once the engine has
  bool loopEnded_ = false;  // the loop was told to end
  gint64 engineDeadline_ = 0;
  std::function<void()> endRequested_;
  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  bool drainScheduled_ = false;
};

}  // namespace kestav::platform::gtk
