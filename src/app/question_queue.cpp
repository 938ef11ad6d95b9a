#include "app/question_queue.hpp"

#include <deque>
#include <utility>

#include "app/question_text.hpp"
#include "support/thread_check.hpp"

namespace kestav::app {
namespace {

std::size_t textBytes(const platform::Question& question) {
  std::size_t bytes = question.title.size() + question.message.size();
  if (question.buttonLabels) bytes += question.buttonLabels->first.size() + question.buttonLabels->second.size();
  return bytes;
}

}  // namespace

struct QuestionQueue::State : std::enable_shared_from_this<State> {
  struct Entry {
    platform::Question question;
    std::string ownerLabel;
    std::string documentToken;
    std::function<void(bool)> answered;
    std::size_t bytes = 0;
  };
  // What waits of one kind of asker.
  struct Tally {
    std::size_t questions = 0;
    std::size_t bytes = 0;
  };

  State(platform::Platform& dialogs, FindWindow find, QuestionLimits bounds)
      : backend(dialogs), findWindow(std::move(find)), limits(bounds) {}

  platform::Platform& backend;
  const FindWindow findWindow;
  const QuestionLimits limits;
  std::deque<Entry> waiting;
  Tally pages, shell;
  std::function<void(bool)> onScreen;  // the answer of the question on screen
  bool showing = false;
  bool nextPosted = false;
  bool closed = false;

  Tally& tallyOf(const std::string& documentToken) { return documentToken.empty() ? shell : pages; }

  // The next question opens from a task of its own, never from inside the previous
  // answer: a backend whose dialogs run a modal loop would otherwise nest one loop per
  // question on the stack.
  void scheduleNext() {
    if (closed || showing || nextPosted || waiting.empty()) return;
    nextPosted = true;
    backend.post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->showNext();
    });
  }

  void showNext() {
    nextPosted = false;
    if (closed || showing) return;
    while (!waiting.empty()) {
      Entry entry = std::move(waiting.front());
      waiting.pop_front();
      Tally& tally = tallyOf(entry.documentToken);
      --tally.questions;
      tally.bytes -= entry.bytes;
      auto window = findWindow(entry.ownerLabel);
      if (!entry.documentToken.empty() && (!window || !window->isLatestDocument(entry.documentToken))) continue;
      showing = true;
      onScreen = std::move(entry.answered);
      // The backend may answer before it returns (a modal loop, or a dialog it cannot show).
      backend.showQuestion(entry.question, window ? window->native() : nullptr, [weak = weak_from_this()](bool yes) {
        if (auto self = weak.lock()) self->answerOnScreen(yes);
      });
      return;
    }
  }

  void answerOnScreen(bool yes) {
    auto answered = std::exchange(onScreen, nullptr);
    showing = false;
    scheduleNext();
    if (answered) answered(yes);
  }
};

QuestionQueue::QuestionQueue(platform::Platform& platform, FindWindow findWindow, QuestionLimits limits)
    : state_(std::make_shared<State>(platform, std::move(findWindow), limits)) {}

// What still waits is dropped; the backend may still answer the question on screen,
// which then reaches nobody.
QuestionQueue::~QuestionQueue() = default;

void QuestionQueue::ask(platform::Question question, std::string ownerLabel, std::string documentToken,
                        std::function<void(bool)> answered) {
  requireUiThread();
  State& state = *state_;
  if (state.closed) return;
  question = withinTextBounds(std::move(question));
  const std::size_t bytes = textBytes(question);
  State::Tally& tally = state.tallyOf(documentToken);
  if (tally.questions >= state.limits.waiting || bytes > state.limits.waitingTextBytes - tally.bytes) {
    answered(false);  // as a dialog that cannot be shown
    return;
  }
  state.waiting.push_back(
      {std::move(question), std::move(ownerLabel), std::move(documentToken), std::move(answered), bytes});
  ++tally.questions;
  tally.bytes += bytes;
  state.scheduleNext();
}

std::size_t QuestionQueue::waiting() const {
  requireUiThread();
  return state_->waiting.size();
}

void QuestionQueue::close() {
  requireUiThread();
  State& state = *state_;
  state.closed = true;
  state.waiting.clear();
  state.pages = {};
  state.shell = {};
}

}  // namespace kestav::app
