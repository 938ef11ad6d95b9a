// The UI thread's queue: everything runs in the order queued, one wake serves a burst,
// answers in a row for one window reach the engine as one evaluation, and a task that
// runs a nested loop (a modal question) does not hold up what was queued after it.

#include "app/ui_queue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/fake_platform.hpp"

namespace kestav::app {
namespace {

struct Fixture {
  test::FakePlatform platform;
  std::map<std::string, test::FakeWindow, std::less<>> windows{{"main", {}}, {"other", {}}};
  std::vector<std::string> log;  // what reached any window or ran, in order
  UiQueue queue{platform, [this](std::string_view label) -> platform::Window* {
                  auto it = windows.find(label);
                  return it == windows.end() ? nullptr : &it->second;
                }};

  std::vector<std::string> scripts(const std::string& label) { return windows.at(label).scripts(); }
};

TEST(UiQueue, KeepsOrderAndJoinsConsecutiveScriptsOfOneWindow) {
  Fixture f;
  f.queue.evaluate("main", "a");
  f.queue.post([&] { f.windows.at("main").evaluate("task"); });
  f.queue.evaluate("main", "b");
  f.queue.evaluate("main", "c");
  f.queue.evaluate("other", "d");
  f.queue.evaluate("main", "e");
  EXPECT_EQ(f.platform.posted.size(), 1u);  // one wake for the burst
  f.platform.runPosted();
  EXPECT_EQ(f.scripts("main"), (std::vector<std::string>{"a", "task", joinScripts({"b", "c"}), "e"}));
  EXPECT_EQ(f.scripts("other"), std::vector<std::string>{"d"});
  EXPECT_EQ(joinScripts({"b", "c"}), "try {\nb\n} finally {\nc\n}");
}

// Replies to page messages go in their place among the scripts, in the same wake.
TEST(UiQueue, RepliesGoInOrderWithTheScriptsInOneWake) {
  Fixture f;
  test::ReplyLog replies;
  auto reply = [&] { return std::make_shared<test::FakeReply>(replies, [&] { return f.scripts("main").size(); }); };
  f.queue.evaluate("main", "a");
  f.queue.reply(reply(), "1 \"x\"");
  f.queue.evaluate("main", "b");
  f.queue.evaluate("main", "c");
  f.queue.reply(reply(), "2 null");
  EXPECT_EQ(f.platform.posted.size(), 1u);
  f.platform.runPosted();
  EXPECT_TRUE(f.platform.posted.empty());
  EXPECT_EQ(f.scripts("main"), (std::vector<std::string>{"a", joinScripts({"b", "c"})}));
  EXPECT_EQ(replies.sent, (std::vector<std::string>{"1 \"x\"", "2 null"}));
  EXPECT_EQ(replies.scriptsBefore, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(replies.released, 2);
  EXPECT_EQ(replies.releasedOffUiThread, 0);
}

TEST(UiQueue, LargeScriptsGoAloneAndJoinsAreBounded) {
  Fixture f;
  const std::string large(UiQueue::kJoinedScriptLimit + 1, 'x');
  f.queue.evaluate("main", "a");
  f.queue.evaluate("main", large);
  for (std::size_t i = 0; i < UiQueue::kJoinedCountLimit + 1; ++i) f.queue.evaluate("main", "s");
  f.platform.runPosted();
  const auto scripts = f.scripts("main");
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], "a");
  EXPECT_EQ(scripts[1], large);
  EXPECT_EQ(scripts[2], joinScripts(std::vector<std::string>(UiQueue::kJoinedCountLimit, "s")));
  EXPECT_EQ(scripts[3], "s");
}

TEST(UiQueue, ATaskRunningANestedLoopLetsTheRestRunInsideIt) {
  Fixture f;
  f.queue.post([&] {
    f.platform.runPosted();  // as a modal question's loop would
    f.log.push_back("question answered");
  });
  f.queue.evaluate("main", "answer");
  f.queue.post([&] { f.log.push_back("later task"); });
  f.queue.evaluate("gone", "dropped");
  f.platform.runPosted();
  EXPECT_EQ(f.log, (std::vector<std::string>{"later task", "question answered"}));
  EXPECT_EQ(f.scripts("main"), std::vector<std::string>{"answer"});
  // Queued again after it all ran: a new wake.
  f.queue.evaluate("main", "next");
  EXPECT_EQ(f.platform.posted.size(), 1u);
  f.platform.runPosted();
  EXPECT_EQ(f.scripts("main").back(), "next");
}

}  // namespace
}  // namespace kestav::app
