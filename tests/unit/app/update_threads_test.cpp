// Update runs have threads of their own: however many of them a stalling server holds,
// the workers that answer the page stay free.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "app/application.hpp"
#include "support/fake_platform.hpp"

namespace kestav::app {
namespace {

using namespace std::chrono_literals;

TEST(UpdateThreads, StalledUpdateWorkLeavesThePageWorkersFree) {
  auto settings = makeSettings();
  ASSERT_TRUE(settings) << settings.error().text;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> served;
  {
    Application application(std::move(*settings), std::make_unique<test::FakePlatform>(), {});
    // More stalled runs than there are workers in all.
    for (std::size_t i = 0; i < Application::kWorkerThreads + 8; ++i) {
      application.runUpdateWork([released] { released.wait(); });
    }
    application.runInBackground([&served] { served.set_value(); });
    EXPECT_EQ(served.get_future().wait_for(30s), std::future_status::ready);
    release.set_value();
  }  // the pools finish what waits and join
}

}  // namespace
}  // namespace kestav::app
