#include "support/thread_check.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kestav {
namespace {

bool onUiThreadFromAnotherThread() {
  bool result = false;
  std::thread([&] { result = onUiThread(); }).join();
  return result;
}

TEST(ThreadCheck, TheRecordingThreadIsTheUiThread) {
  recordUiThread();
  EXPECT_TRUE(onUiThread());
  EXPECT_FALSE(onUiThreadFromAnotherThread());
  requireUiThread();  // passes here
}

#ifdef KESTAV_THREAD_CHECKS
TEST(ThreadCheckDeathTest, ABrokenRuleEndsTheProcessNamingTheFunction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        recordUiThread();
        std::thread([] { requireUiThread(); }).join();
      },
      "UI thread only: .*thread_check_test\\.cpp");
}
#endif

}  // namespace
}  // namespace kestav
