// When the console does not come up by itself: which failed loads are tried again and
// how soon, and when a page process that ended is answered by a reload.

#include "app/page_recovery.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestav::app {
namespace {

using platform::LoadFailure;
using std::chrono::milliseconds;

const Url kAppOrigin = *Url::parse("https://console.kestav.invalid/");
constexpr const char* kConsole = "https://console.kestav.invalid/admin/";

TEST(PageRecovery, TriesTheConsoleAgainWithBackOffUntilItLoads) {
  PageRecovery recovery(kAppOrigin);
  std::vector<milliseconds::rep> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(recovery.loadFailed(kConsole, LoadFailure::NoConnection)->count());
  EXPECT_EQ(waits, (std::vector<milliseconds::rep>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  recovery.documentLoaded();
  EXPECT_EQ(recovery.loadFailed(kConsole, LoadFailure::NoConnection), milliseconds(1000));
}

TEST(PageRecovery, OnlyTheAppOriginsPagesThatFoundNoServerAreTriedAgain) {
  PageRecovery recovery(kAppOrigin);
  EXPECT_EQ(recovery.loadFailed(kConsole, LoadFailure::Other), std::nullopt);
  for (const char* url : {"https://elsewhere.invalid/admin/", "http://console.kestav.invalid/admin/",
                          "https://console.kestav.invalid:8443/admin/", "not a url"}) {
    EXPECT_EQ(recovery.loadFailed(url, LoadFailure::NoConnection), std::nullopt) << url;
  }
  EXPECT_EQ(recovery.loadFailed("https://console.kestav.invalid/admin/other?x#y", LoadFailure::NoConnection),
            milliseconds(1000));
}

TEST(PageRecovery, ReloadsAfterAPageProcessEndedOncePerLoadedDocument) {
  PageRecovery recovery(kAppOrigin);
  // Before anything has loaded, the engine cannot keep a page here.
  EXPECT_EQ(recovery.pageProcessEnded(), PageRecovery::AfterProcessEnded::GiveUp);
  recovery.documentLoaded();
  EXPECT_EQ(recovery.pageProcessEnded(), PageRecovery::AfterProcessEnded::Reload);
  recovery.documentLoaded();
  EXPECT_EQ(recovery.pageProcessEnded(), PageRecovery::AfterProcessEnded::Reload);
  // The reload's own process ended before its document loaded.
  EXPECT_EQ(recovery.pageProcessEnded(), PageRecovery::AfterProcessEnded::GiveUp);
}

}  // namespace
}  // namespace kestav::app
