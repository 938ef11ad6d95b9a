#pragma once
// The application object: owns the product settings, the platform, the window
// registry, the worker pools, the question queue and the bridge for the whole run, and brings them up
// in the start-up order.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/question_queue.hpp"
#include "app/window_controller.hpp"
#include "app/worker_pool.hpp"
#include "bridge/app_services.hpp"
#include "bridge/bridge.hpp"
#include "bridge/ui_queue.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"

namespace kestav::app {

// Ends the process as a failed start: the fixed message followed by `description`
// on standard error, exit code 101.
[[noreturn]] void runFailed(std::string_view description, const char* file = __builtin_FILE(),
                            unsigned line = __builtin_LINE());

class Application final : public bridge::AppServices {
 public:
  Application(Settings settings, std::unique_ptr<platform::Platform> platform, std::vector<std::string> arguments);
  ~Application() override;

  // Creates the windows and wires self-update. UI thread.
  Status build();
  // Runs the event loop until the last window is gone; returns the exit code. When the
  // system tells the process to end, every window is destroyed. UI thread.
  int run();

  // The arguments the process was started with (program name excluded).
  const std::vector<std::string>& arguments() const { return arguments_; }
  bridge::Events& events() { return bridge_->events(); }

  // bridge::AppServices
  const Settings& settings() const override { return settings_; }
  platform::Platform& platform() override { return *platform_; }
  void runInBackground(std::function<void()> task) override { workers_.submit(std::move(task)); }
  void runUpdateWork(std::function<void()> task) override { updateThreads_.submit(std::move(task)); }
  bridge::UiQueue& ui() override { return uiQueue_; }
  std::shared_ptr<window::LiveWindow> findWindow(std::string_view label) override;
  std::vector<std::shared_ptr<window::LiveWindow>> windows() override;
  void ask(const platform::Question& question, std::string_view ownerLabel, std::string_view documentToken,
           std::function<void(bool)> answered) override;

  // Threads for the page's commands, and for update runs (which may stall on a slow
  // server for ever: a few of their own, so they never hold up the page).
  static constexpr std::size_t kWorkerThreads = 32;
  static constexpr std::size_t kUpdateThreads = 4;

 private:
  Status createWindow(const WindowSettings& windowSettings);
  void windowDestroyed(const std::string& label);
  // Destroys every window, whatever their pages listen to; the last one ends the loop.
  void endNow();

  struct Entry {
    std::shared_ptr<window::LiveWindow> window;
    std::unique_ptr<WindowController> controller;
  };

  const Settings settings_;
  std::unique_ptr<platform::Platform> platform_;
  const std::vector<std::string> arguments_;
  bridge::UiQueue uiQueue_{*this};
  WorkerPool workers_{kWorkerThreads, "worker"};
  WorkerPool updateThreads_{kUpdateThreads, "update"};
  std::unique_ptr<bridge::Bridge> bridge_;
  std::mutex windowsMutex_;
  std::vector<Entry> windows_;
  QuestionQueue questions_;  // UI thread
};

}  // namespace kestav::app
