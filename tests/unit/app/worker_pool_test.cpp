// The pool behind every bridge command and update run: no task is lost, none waits
// behind a task that blocks, what is queued at shutdown still runs, and a task that
// throws stops nothing.

#include "app/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestav::app {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, OneWorkerRunsTasksInSubmissionOrder) {
  std::mutex mutex;
  std::vector<int> order;
  {
    WorkerPool pool(1);
    for (int i = 0; i < 100; ++i) {
      pool.submit([&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
      });
    }
  }  // shutdown runs what is still queued
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(WorkerPool, ABlockedTaskHoldsUpNoOther) {
  std::promise<void> released, blocked, ranBeside;
  WorkerPool pool;  // ends first: its workers are done with the promises before they go
  pool.submit([&blocked, release = released.get_future().share()] {
    blocked.set_value();
    release.wait();  // like a worker waiting on a user's answer
  });
  blocked.get_future().wait();
  // Queued while the only worker is blocked, and with a second task right behind it.
  pool.submit([&] { ranBeside.set_value(); });
  pool.submit([] {});
  EXPECT_EQ(ranBeside.get_future().wait_for(10s), std::future_status::ready);
  released.set_value();
}

TEST(WorkerPool, BurstsFromManyThreadsAllRun) {
  std::atomic<int> ran{0};
  std::atomic<int> nested{0};
  {
    WorkerPool pool(4);
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
      submitters.emplace_back([&] {
        for (int i = 0; i < 5000; ++i) {
          pool.submit([&] {
            if (ran.fetch_add(1) % 100 == 0) pool.submit([&] { nested.fetch_add(1); });  // a task's follow-up
          });
          if (i % 500 == 0) std::this_thread::sleep_for(1ms);  // let the workers fall asleep now and then
        }
      });
    }
    for (auto& thread : submitters) thread.join();
    // Idle and asleep again, the pool still takes work.
    std::this_thread::sleep_for(50ms);
    std::promise<void> late;
    pool.submit([&] { late.set_value(); });
    EXPECT_EQ(late.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(ran.load(), 20000);
  EXPECT_EQ(nested.load(), 200);
}

TEST(WorkerPool, AThrowingTaskIsReportedOnceAndThePoolGoesOn) {
  std::promise<void> after;
  testing::internal::CaptureStderr();
  {
    WorkerPool pool(1, "update");
    pool.submit([] { throw std::runtime_error("no route to the server"); });
    pool.submit([] { throw 42; });
    pool.submit([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "update run failed: no route to the server\nupdate run failed: unknown exception\n");
}

}  // namespace
}  // namespace kestav::app
