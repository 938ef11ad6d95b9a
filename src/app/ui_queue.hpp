#pragma once
// The UI thread's work from other threads: tasks, scripts to evaluate in a window and
// replies to page messages. One wake of the event loop serves everything queued until
// it runs, and answer scripts queued one after another for the same window go to the
// engine as one evaluation: under a burst of requests each evaluation is a message to
// the page process and a script it compiles, so a hundred answers cost it one or a few.
//
// Order is kept: tasks, scripts and replies run in the order queued. A task may run a
// nested event loop (a modal question): the rest of the queue goes on running inside it.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.hpp"

namespace kestav::app {

// `scripts` run one after another as one script: each in its own try block, so a
// script that throws does not keep the next ones from running. One script is itself,
// moved out (a large delivery is not copied).
std::string joinScripts(std::vector<std::string> scripts);

class UiQueue {
 public:
  // Finds the window of a label on the UI thread; null once it is gone.
  using WindowFinder = std::function<platform::Window*(std::string_view label)>;

  UiQueue(platform::EventLoop& loop, WindowFinder findWindow) : loop_(loop), findWindow_(std::move(findWindow)) {}

  // Any thread.
  void post(std::function<void()> task);
  void evaluate(std::string windowLabel, std::string script);
  void reply(std::shared_ptr<platform::MessageReply> reply, std::string text);

  // Scripts longer than this are evaluated alone (joining would only copy them), and at
  // most this many are joined (the try blocks nest).
  static constexpr std::size_t kJoinedScriptLimit = 16 * 1024;
  static constexpr std::size_t kJoinedCountLimit = 64;

 private:
  struct Evaluation {
    std::string windowLabel;
    std::string script;
  };
  struct Reply {
    std::shared_ptr<platform::MessageReply> reply;
    std::string text;
  };
  // What runs without a nested loop, so a run of them goes in one wake.
  using Handover = std::variant<Evaluation, Reply>;
  using Item = std::variant<std::function<void()>, Handover>;

  void push(Item item);
  void drain();
  void handOver(std::vector<Handover> run);

  platform::EventLoop& loop_;
  const WindowFinder findWindow_;
  std::mutex mutex_;
  std::deque<Item> items_;
  bool drainPosted_ = false;
};

}  // namespace kestav::app
