// The seam's window queries, checked once for every backend: on the UI thread only, and
// a window that is gone answers one text without the system being asked.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/fake_platform.hpp"

namespace kestav::test {
namespace {

// What each of the sixteen queries answers: "answered" or its error's text.
std::vector<std::string> answers(const platform::Window& window) {
  std::vector<std::string> texts;
  const auto note = [&](const auto& result) { texts.push_back(result ? "answered" : result.error().text); };
  note(window.scaleFactor());
  note(window.innerPosition());
  note(window.outerPosition());
  note(window.innerSize());
  note(window.outerSize());
  note(window.isFullscreen());
  note(window.isMinimized());
  note(window.isMaximized());
  note(window.isDecorated());
  note(window.isResizable());
  note(window.isVisible());
  note(window.title());
  note(window.currentMonitor());
  note(window.primaryMonitor());
  note(window.availableMonitors());
  note(window.theme());
  return texts;
}

TEST(WindowQueries, AWindowThatIsGoneAnswersEveryQueryWithOneText) {
  FakeWindow window;
  window.innerSizeThrows = true;  // asking the system would throw
  window.destroy();
  EXPECT_EQ(answers(window), std::vector<std::string>(16, platform::kWindowGone));
}

TEST(WindowQueries, AWindowThatExistsAnswersWhatTheSystemSays) {
  FakeWindow window;
  window.windowTitle = fail("no title");
  auto expected = std::vector<std::string>(16, "answered");
  expected[11] = "no title";
  EXPECT_EQ(answers(window), expected);
}

#ifdef KESTAV_THREAD_CHECKS
TEST(WindowQueriesDeathTest, AQueryOffTheUiThreadEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        recordUiThread();
        const FakeWindow window;
        std::thread([&] { (void)window.theme(); }).join();
      },
      "UI thread only: theme ");
}
#endif

}  // namespace
}  // namespace kestav::test
