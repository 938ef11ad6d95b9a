#pragma once
// What the bridge needs from the application. Implemented by app::Application and
// by a fake in the unit tests.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/ui_queue.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "window/live_window.hpp"

namespace kestav::bridge {

class AppServices {
 public:
  virtual ~AppServices() = default;
  virtual const Settings& settings() const = 0;
  virtual platform::Platform& platform() = 0;
  // Runs `task` on a background worker: the threads that answer the page.
  virtual void runInBackground(std::function<void()> task) = 0;
  // Runs `task` on one of the update threads, a few of their own: an update run's
  // network work may stall for ever and must never take a worker of the page.
  virtual void runUpdateWork(std::function<void()> task) = 0;
  // The one way to the UI thread, for tasks, scripts and replies. Any thread.
  virtual UiQueue& ui() = 0;
  // The live windows, in registry order; any thread.
  virtual std::shared_ptr<window::LiveWindow> findWindow(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<window::LiveWindow>> windows() = 0;
  // Asks a yes/no question owned by the window `ownerLabel` (no owner when it is gone)
  // and returns at once: no thread waits while the user thinks, so a worker is never
  // held by an open dialog. Questions are shown one at a time, in the order asked.
  // `documentToken` names the page document that asked (empty: the shell itself).
  // `answered` runs once, on the UI thread (false at once when too many questions of
  // its kind, the pages' or the shell's, wait), or never when the asking document is
  // gone before the question's turn. Texts longer than a dialog can show are cut
  // (app/question_text.hpp). Any thread.
  virtual void ask(const platform::Question& question, std::string_view ownerLabel, std::string_view documentToken,
                   std::function<void(bool)> answered) = 0;
};

}  // namespace kestav::bridge
