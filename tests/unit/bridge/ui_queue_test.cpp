// The way to the UI thread: what other threads hand over runs in the order it arrived,
// one wake serves a run of scripts and replies, answers in a row for one window reach
// the engine as one evaluation, a task that runs a nested loop (a modal question) does
// not hold up what was queued after it, and the UI thread's own handovers happen at once.

#include "bridge/ui_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/fake_platform.hpp"

namespace kestav::bridge {
namespace {

struct Fixture {
  Fixture() {
    host.addWindow("main");
    host.addWindow("other");
  }
  // As a worker would: on a thread of its own.
  static void offUi(const std::function<void()>& work) { std::thread(work).join(); }
  std::vector<std::string> scripts(const std::string& label) { return host.native(label).scripts(); }

  test::FakeAppServices host{test::FakeAppServices::Mode::Queued};
  UiQueue& queue = host.ui();
  test::FakePlatform& loop = host.fakePlatform;
  std::vector<std::string> log;  // the tasks that ran, in order
};

TEST(UiQueue, KeepsOrderAndJoinsConsecutiveScriptsOfOneWindow) {
  Fixture f;
  Fixture::offUi([&] {
    f.queue.evaluate("main", "a");
    f.queue.post([&] { f.host.native("main").evaluate("task"); });
    f.queue.evaluate("main", "b");
    f.queue.evaluate("main", "c");
    f.queue.evaluate("other", "d");
    f.queue.evaluate("main", "e");
  });
  EXPECT_EQ(f.loop.posted.size(), 3u);  // the scripts before the task, the task, the ones after it
  f.loop.runPosted();
  EXPECT_EQ(f.scripts("main"), (std::vector<std::string>{"a", "task", joinScripts({"b", "c"}), "e"}));
  EXPECT_EQ(f.scripts("other"), std::vector<std::string>{"d"});
  EXPECT_EQ(joinScripts({"b", "c"}), "try {\nb\n} finally {\nc\n}");
}

// Replies to page messages go in their place among the scripts, in the same wake.
TEST(UiQueue, RepliesGoInOrderWithTheScriptsInOneWake) {
  Fixture f;
  Fixture::offUi([&] {
    f.queue.evaluate("main", "a");
    f.queue.reply(f.host.newReply(), "1 \"x\"");
    f.queue.evaluate("main", "b");
    f.queue.evaluate("main", "c");
    f.queue.reply(f.host.newReply(), "2 null");
  });
  EXPECT_EQ(f.loop.posted.size(), 1u);
  f.loop.runPosted();
  EXPECT_TRUE(f.loop.posted.empty());
  EXPECT_EQ(f.scripts("main"), (std::vector<std::string>{"a", joinScripts({"b", "c"})}));
  EXPECT_EQ(f.host.replies.sent, (std::vector<std::string>{"1 \"x\"", "2 null"}));
  EXPECT_EQ(f.host.replies.scriptsBefore, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(f.host.replies.released, 2);
  EXPECT_EQ(f.host.replies.releasedOffUiThread, 0);
}

TEST(UiQueue, LargeScriptsGoAloneAndJoinsAreBounded) {
  Fixture f;
  const std::string large(UiQueue::kJoinedScriptLimit + 1, 'x');
  Fixture::offUi([&] {
    f.queue.evaluate("main", "a");
    f.queue.evaluate("main", large);
    for (std::size_t i = 0; i < UiQueue::kJoinedCountLimit + 1; ++i) f.queue.evaluate("main", "s");
  });
  f.loop.runPosted();
  const auto scripts = f.scripts("main");
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], "a");
  EXPECT_EQ(scripts[1], large);
  EXPECT_EQ(scripts[2], joinScripts(std::vector<std::string>(UiQueue::kJoinedCountLimit, "s")));
  EXPECT_EQ(scripts[3], "s");
}

TEST(UiQueue, ATaskRunningANestedLoopLetsTheRestRunInsideIt) {
  Fixture f;
  Fixture::offUi([&] {
    f.queue.post([&] {
      f.loop.runPosted();  // as a modal question's loop would
      f.log.push_back("question answered");
    });
    f.queue.evaluate("main", "answer");
    f.queue.post([&] { f.log.push_back("later task"); });
    f.queue.evaluate("gone", "dropped");
  });
  f.loop.runPosted();
  EXPECT_EQ(f.log, (std::vector<std::string>{"later task", "question answered"}));
  EXPECT_EQ(f.scripts("main"), std::vector<std::string>{"answer"});
  // Queued again after it all ran: a new wake.
  Fixture::offUi([&] { f.queue.evaluate("main", "next"); });
  EXPECT_EQ(f.loop.posted.size(), 1u);
  f.loop.runPosted();
  EXPECT_EQ(f.scripts("main").back(), "next");
}

// A run being handed over takes nothing more: what a worker queues meanwhile gets a
// wake of its own, after it, and is not lost.
TEST(UiQueue, WhatArrivesWhileARunIsHandedOverComesAfterIt) {
  Fixture f;
  Fixture::offUi([&] {
    // Its send, inside the hand-over, waits for a worker that answers meanwhile.
    f.queue.reply(std::make_unique<test::FakeReply>(f.host.replies,
                                                    [&] {
                                                      Fixture::offUi([&] { f.queue.evaluate("main", "b"); });
                                                      return std::size_t{0};
                                                    }),
                  "1 null");
    f.queue.evaluate("main", "a");
  });
  f.loop.runPosted();
  EXPECT_EQ(f.scripts("main"), (std::vector<std::string>{"a", "b"}));
}

// On the UI thread a script or reply is handed over at once, ahead of what waits; a
// task it posts waits its turn, and one it runs runs at once.
TEST(UiQueue, TheUiThreadsOwnHandoversHappenAtOnce) {
  Fixture f;
  Fixture::offUi([&] { f.queue.evaluate("main", "queued"); });
  f.queue.evaluate("main", "now");
  f.queue.reply(f.host.newReply(), "1 null");
  f.queue.evaluate("gone", "dropped");
  EXPECT_EQ(f.scripts("main"), std::vector<std::string>{"now"});
  EXPECT_EQ(f.host.replies.sent, std::vector<std::string>{"1 null"});
  EXPECT_EQ(f.host.replies.released, 1);
  f.queue.post([&] { f.log.push_back("posted"); });
  f.queue.run([&] { f.log.push_back("run"); });
  EXPECT_EQ(f.log, std::vector<std::string>{"run"});
  f.loop.runPosted();
  EXPECT_EQ(f.scripts("main"), (std::vector<std::string>{"now", "queued"}));
  EXPECT_EQ(f.log, (std::vector<std::string>{"run", "posted"}));
}

}  // namespace
}  // namespace kestav::bridge
