// Questions one at a time: the backend never has more than one dialog open, every
// answer reaches whoever asked that question, in the order they were asked, and what
// waits is bounded and dropped once nobody is left to hear it.

#include "app/question_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/question_text.hpp"
#include "support/fake_platform.hpp"

namespace kestav::app {
namespace {

using test::FakePlatform;

constexpr std::string_view kDocument = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kNewerDocument = "fedcba9876543210fedcba9876543210";

platform::Question question(std::string title, std::string message = "Proceed?") {
  platform::Question q;
  q.title = std::move(title);
  q.message = std::move(message);
  return q;
}

class Questions : public ::testing::Test {
 protected:
  Questions() { addWindow("main"); }

  void addWindow(const std::string& label) {
    auto window = std::make_shared<window::LiveWindow>(label);
    window->attach(std::make_unique<test::FakeWindow>());
    window->noteDocument(kDocument);
    windows[label] = window;
  }

  // Asks as the page document `document` would (empty: the shell); the answer lands in `answers`.
  void ask(QuestionQueue& queue, const std::string& title, std::string_view document = kDocument,
           std::string message = "Proceed?") {
    queue.ask(question(title, std::move(message)), "main", std::string(document),
              [this, title](bool yes) { answers.push_back(title + (yes ? ":yes" : ":no")); });
  }

  // The title of the one dialog open, after the posted work has run.
  std::optional<std::string> onScreen() {
    platform.runPosted();
    EXPECT_LE(platform.openDialogs(), 1u);
    for (const auto& shown : platform.shownQuestions) {
      if (shown.answered) return shown.question.title;
    }
    return std::nullopt;
  }

  void answerOnScreen(bool yes) {
    platform.runPosted();
    for (std::size_t i = 0; i < platform.shownQuestions.size(); ++i) {
      if (platform.shownQuestions[i].answered) return platform.answerQuestion(i, yes);
    }
    FAIL() << "no dialog is open";
  }

  FakePlatform platform;
  std::map<std::string, std::shared_ptr<window::LiveWindow>> windows;
  QuestionQueue::FindWindow find = [this](std::string_view label) -> std::shared_ptr<window::LiveWindow> {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second;
  };
  std::vector<std::string> answers;
};

TEST_F(Questions, OneDialogAtATimeEachAnswerToItsOwnAsker) {
  QuestionQueue queue(platform, find);
  ask(queue, "a");
  ask(queue, "b", "");  // the shell's own, as an update run asks
  ask(queue, "c");
  EXPECT_EQ(onScreen(), "a");
  EXPECT_EQ(platform.shownQuestions[0].owner, windows["main"]->native());
  EXPECT_EQ(queue.waiting(), 2u);
  answerOnScreen(true);
  EXPECT_EQ(answers, (std::vector<std::string>{"a:yes"}));
  // Asked from inside an answer: behind those already waiting.
  queue.ask(question("d"), "main", std::string(kDocument),
            [&](bool yes) { answers.push_back(std::string("d:") + (yes ? "yes" : "no")); });
  EXPECT_EQ(onScreen(), "b");
  answerOnScreen(false);
  EXPECT_EQ(onScreen(), "c");
  answerOnScreen(true);
  EXPECT_EQ(onScreen(), "d");
  answerOnScreen(false);
  EXPECT_EQ(onScreen(), std::nullopt);
  EXPECT_EQ(answers, (std::vector<std::string>{"a:yes", "b:no", "c:yes", "d:no"}));
  EXPECT_EQ(platform.shownQuestions.size(), 4u);
}

TEST_F(Questions, QuestionsOfAGoneDocumentAreDroppedTheShellsStillAsked) {
  struct Case {
    const char* name;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"a newer document spoke", [this] { windows["main"]->noteDocument(kNewerDocument); }},
      {"the window closed", [this] { windows.erase("main"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.shownQuestions.clear();
    answers.clear();
    addWindow("main");
    QuestionQueue queue(platform, find);
    ask(queue, "on screen");
    ask(queue, "stale");
    ask(queue, "update", "");
    ask(queue, "stale too");
    EXPECT_EQ(onScreen(), "on screen");
    c.leave();
    answerOnScreen(true);  // the dialog on screen still answers: the guard at delivery decides
    EXPECT_EQ(onScreen(), "update");
    answerOnScreen(true);
    EXPECT_EQ(onScreen(), std::nullopt);
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_EQ(answers, (std::vector<std::string>{"on screen:yes", "update:yes"}));
  }
}

// Each limit on its own: two questions wait at the most, by their count or by their texts.
struct LimitCase {
  const char* name;
  QuestionLimits limits;
  std::string message;
};
std::vector<LimitCase> limitCases() {
  return {{"count", {.waiting = 2, .waitingTextBytes = 1 << 20}, "m"},
          {"text", {.waiting = 100, .waitingTextBytes = 250}, std::string(100, 'm')}};  // two of "q1" + 100 fit
}

TEST_F(Questions, AFullQueueAnswersNoAtOnceUntilThereIsRoom) {
  for (const auto& c : limitCases()) {
    SCOPED_TRACE(c.name);
    platform.shownQuestions.clear();
    answers.clear();
    QuestionQueue queue(platform, find, c.limits);
    auto askLong = [&](const std::string& title) { ask(queue, title, kDocument, c.message); };
    askLong("q0");
    EXPECT_EQ(onScreen(), "q0");  // on screen: no longer waiting
    askLong("q1");
    askLong("q2");
    askLong("q3");  // refused
    EXPECT_EQ(answers, (std::vector<std::string>{"q3:no"}));
    answerOnScreen(true);
    EXPECT_EQ(onScreen(), "q1");  // no longer waiting: room for one more
    askLong("q4");
    EXPECT_EQ(queue.waiting(), 2u);
    EXPECT_EQ(answers, (std::vector<std::string>{"q3:no", "q0:yes"}));
  }
}

// The limits are the pages' own: a full queue of page questions still takes the update's
// question, which is shown in its turn; the shell's own questions have limits of their own.
TEST_F(Questions, PageQuestionsNeverCrowdOutTheShellsOwn) {
  for (const auto& c : limitCases()) {
    SCOPED_TRACE(c.name);
    platform.shownQuestions.clear();
    answers.clear();
    QuestionQueue queue(platform, find, c.limits);
    auto askLong = [&](const std::string& title, std::string_view document) { ask(queue, title, document, c.message); };
    askLong("p0", kDocument);
    EXPECT_EQ(onScreen(), "p0");
    askLong("p1", kDocument);
    askLong("p2", kDocument);
    askLong("u1", "");  // the pages' questions are at their limits, the shell's are not
    askLong("p3", kDocument);
    askLong("u2", "");
    askLong("u3", "");
    EXPECT_EQ(answers, (std::vector<std::string>{"p3:no", "u3:no"}));
    EXPECT_EQ(queue.waiting(), 4u);
    for (const char* next : {"p1", "p2", "u1", "u2"}) {
      answerOnScreen(true);
      EXPECT_EQ(onScreen(), next);
    }
    answerOnScreen(false);
    EXPECT_EQ(onScreen(), std::nullopt);
    EXPECT_EQ(answers, (std::vector<std::string>{"p3:no", "u3:no", "p0:yes", "p1:yes", "p2:yes", "u1:yes", "u2:no"}));
  }
}

// Texts are cut before a backend sees them, and what waits counts them as cut: that is
// all a waiting question keeps.
TEST_F(Questions, TextsAreCutBeforeTheBackendSeesThem) {
  QuestionQueue queue(platform, find, {.waiting = 10, .waitingTextBytes = 3 * kQuestionMessageBytes});
  for (const char* title : {"on screen", "waiting"}) {
    platform::Question huge = question(title, std::string(8u << 20, 'x'));
    huge.buttonLabels = {std::string(1u << 20, 'Y'), "No"};
    queue.ask(std::move(huge), "main", std::string(kDocument),
              [this, title](bool yes) { answers.push_back(std::string(title) + (yes ? ":yes" : ":no")); });
  }
  ASSERT_TRUE(answers.empty());  // both waited: two cut questions fit, two uncut ones would not
  EXPECT_EQ(onScreen(), "on screen");
  answerOnScreen(true);
  ASSERT_EQ(onScreen(), "waiting");
  const platform::Question& shown = platform.shownQuestions[1].question;
  EXPECT_EQ(shown.message, std::string(kQuestionMessageBytes - 3, 'x') + "\u2026");
  ASSERT_TRUE(shown.buttonLabels);
  EXPECT_EQ(shown.buttonLabels->first, std::string(kQuestionLabelBytes - 3, 'Y') + "\u2026");
  EXPECT_EQ(shown.buttonLabels->second, "No");
}

// A backend whose dialog runs a modal loop answers before showQuestion returns; the
// next dialog must not open inside that answer, or thousands of questions would nest
// thousands of loops on the stack.
class ModalPlatform : public FakePlatform {
 public:
  void showQuestion(const platform::Question&, platform::Window*, std::function<void(bool)> answered) override {
    ++depth;
    deepest = std::max(deepest, depth);
    ++shown;
    answered(shown % 2 == 0);
    --depth;
  }
  int depth = 0, deepest = 0, shown = 0;
};

TEST_F(Questions, ABackendThatAnswersWhileShowingNeverNests) {
  ModalPlatform modal;
  QuestionQueue queue(modal, find);
  for (int i = 0; i < 1000; ++i) ask(queue, std::to_string(i));
  modal.runPosted();
  EXPECT_EQ(modal.shown, 1000);
  EXPECT_EQ(modal.deepest, 1);
  ASSERT_EQ(answers.size(), 1000u);
  EXPECT_EQ(answers.front(), "0:no");
  EXPECT_EQ(answers.back(), "999:yes");
}

TEST_F(Questions, AnAnswerAfterTheQueueIsGoneReachesNobody) {
  auto queue = std::make_unique<QuestionQueue>(platform, find);
  ask(*queue, "open");
  ask(*queue, "waiting");
  EXPECT_EQ(onScreen(), "open");
  queue.reset();  // what waited is dropped
  platform.answerQuestion(0, true);
  platform.runPosted();
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(platform.shownQuestions.size(), 1u);
}

// The shell is ending (its last window is gone): the shell's own questions would still get
// their turn, on a screen the shell is about to leave.
TEST_F(Questions, AClosedQueueShowsNothingMore) {
  QuestionQueue queue(platform, find);
  ask(queue, "open");
  ask(queue, "update", "");
  EXPECT_EQ(onScreen(), "open");
  queue.close();
  ask(queue, "later", "");
  EXPECT_EQ(queue.waiting(), 0u);
  answerOnScreen(true);  // the dialog on screen still answers
  EXPECT_EQ(onScreen(), std::nullopt);
  EXPECT_EQ(platform.shownQuestions.size(), 1u);
  EXPECT_EQ(answers, (std::vector<std::string>{"open:yes"}));
}

}  // namespace
}  // namespace kestav::app
