#pragma once
// The one way to the UI thread: tasks, scripts to evaluate in a window and replies to
// page messages, from any thread. What is handed over from another thread is carried
// out on the UI thread in the order it arrived; what the UI thread hands over itself is
// carried out at once (a task it posts waits its turn).
//
// Scripts and replies queued one after another go in one wake of the event loop, and
// answer scripts in a row for the same window go to the engine as one evaluation: under
// a burst of requests each evaluation is a message to the page process and a script it
// compiles, so a hundred answers cost it one or a few. Every task is a post of its own
// to the event loop, so a task that runs a nested loop (a modal question) lets what was
// queued after it run inside that loop, as the loop runs its own posts.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.hpp"

namespace kestav::bridge {

class AppServices;

// `scripts` run one after another as one script: each in its own try block, so a
// script that throws does not keep the next ones from running. One script is itself,
// moved out (a large delivery is not copied).
std::string joinScripts(std::vector<std::string> scripts);

class UiQueue {
 public:
  // Posts to `host`'s event loop and finds its windows by label when their turn comes.
  explicit UiQueue(AppServices& host) : host_(host) {}
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // Runs `task` on the UI thread after everything queued before it, also when called
  // there. Any thread.
  void post(std::function<void()> task);
  // Runs `task` on the UI thread: at once when called there, else as post() does. Any thread.
  void run(std::function<void()> task);
  // Evaluates `script` in the window `windowLabel`, or sends `text` through `reply`: at
  // once when called on the UI thread, else queued in order with the tasks. A window
  // gone by then gets nothing; a reply is let go on the UI thread. Any thread.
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
  using Handover = std::variant<Evaluation, Reply>;
  // Handovers queued with no task between them: one post of the event loop.
  struct Run {
    std::vector<Handover> items;
  };

  void push(Handover handover);
  void handOver(Run& run);
  void evaluateNow(std::string_view windowLabel, std::string_view script);

  AppServices& host_;
  std::mutex mutex_;
  std::shared_ptr<Run> open_;  // the last run posted, while it still takes handovers
};

}  // namespace kestav::bridge
