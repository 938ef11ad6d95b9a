#pragma once
// The shell's yes/no questions, one on screen at a time. The user can answer only one
// anyway, and every open dialog makes the next one dearer to create, so a page that
// asks thousands of questions would freeze the window; here they wait their turn, in
// the order they were asked, and each answer goes to whoever asked that question.
//
// A question a page asked is dropped unanswered when its turn comes and its document
// is gone (its window closed, or a newer document of the window has spoken): nobody
// is left to hear the answer. Questions the shell asks itself always get their turn.
//
// What waits is bounded, the page's questions and the shell's own each against limits
// of their own: pages flooding questions never crowd out the update's questions. Each
// question's texts are cut (app/question_text.hpp) before they are counted or kept.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "window/live_window.hpp"

namespace kestav::app {

// For the pages' questions together, and again for the shell's own.
struct QuestionLimits {
  std::size_t waiting = 10'000;              // questions behind the one on screen
  std::size_t waitingTextBytes = 64u << 20;  // their titles, messages and labels together, as cut
};

class QuestionQueue {
 public:
  using FindWindow = std::function<std::shared_ptr<window::LiveWindow>(std::string_view label)>;

  QuestionQueue(platform::Platform& platform, FindWindow findWindow, QuestionLimits limits = {});
  ~QuestionQueue();
  QuestionQueue(const QuestionQueue&) = delete;
  QuestionQueue& operator=(const QuestionQueue&) = delete;

  // UI thread. Shows `question` modal to the window `ownerLabel` (no owner when it is
  // gone) once every question asked before it is answered. `documentToken` names the
  // document that asked; empty: the shell itself. `answered` runs once on the UI
  // thread, false at once when the questions of its kind (the pages' or the shell's)
  // that wait are at their limits; it is dropped without running when the asking
  // document is gone before the question's turn, or once the queue is closed.
  void ask(platform::Question question, std::string ownerLabel, std::string documentToken,
           std::function<void(bool)> answered);

  // Questions behind the one on screen. UI thread.
  std::size_t waiting() const;

  // The shell is ending: what waits is dropped unanswered, and nothing asked from now
  // on is shown or answered. UI thread.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kestav::app
