// Update runs as the page starts them, against real loopback servers: their network
// work goes to the update threads only, and checks that pile up behind a stalling
// server are bounded.

#include "app/self_update.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../bridge/bridge_fixture.hpp"
#include "bridge/page_names.hpp"
#include "support/target.hpp"
#include "support/test_server.hpp"

namespace kestav::app {
namespace {

using test::TestServer;

const std::string kEndpoint = "/soft/linux/" + std::string(targetArch()) + "/0.0.1";

// Started before the bridge fixture, whose settings name the update server.
struct Servers {
  TestServer release{{{"/release.zip", {{"body", "not an archive"}}}}};
  TestServer updates{
      {{kEndpoint,
        {{"body", json::dump({{"version", "0.0.2"}, {"url", release.url("/release.zip")}, {"signature", "c2ln"}})}}}}};

  Settings settings() const {
    auto built = makeSettings({.appOrigin = updates.url("/"), .updaterPubkey = ""});
    if (!built) throw std::runtime_error(built.error().text);
    return std::move(*built);
  }
};

class UpdateFlow : protected Servers, public test::BridgeFixture {
 protected:
  UpdateFlow() : BridgeFixture(settings(), test::FakeAppServices::Mode::Queued) {
    // The console page listens for status events.
    host.findWindow("main")->listeners().add(std::nullopt, std::string(bridge::names::kUpdateStatusEvent), 1);
  }

  void emitUpdate() {
    send(moduleRequest("Event", {{"cmd", "emit"}, {"event", "host://update"}}),
         host.settings().consolePageUrl().text());
  }

  // Status events delivered to the page that hold `text`.
  std::size_t statusEventsWith(const std::string& text) const {
    std::size_t count = 0;
    for (const auto& script : page.scripts()) {
      if (script.find(bridge::names::kUpdateStatusEvent) != std::string::npos &&
          script.find(text) != std::string::npos) {
        ++count;
      }
    }
    return count;
  }
};

TEST_F(UpdateFlow, EveryStepOfARunIsUpdateWork) {
  host.answer = true;  // install
  wireSelfUpdate(host, bridge.events(), {});
  host.runAll();
  // The check, then (after the answer) the download: both on the update threads.
  EXPECT_EQ(host.updateSubmitted, 2u);
  EXPECT_EQ(host.backgroundSubmitted, 0u);
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].documentToken, "");  // the shell's own question
  EXPECT_EQ(updates.requests().size(), 1u);
  EXPECT_EQ(release.requests().size(), 1u);
  EXPECT_EQ(statusEventsWith("ERROR"), 1u);  // the archive is no signed archive
}

TEST_F(UpdateFlow, ChecksBeyondTheBoundAreRefusedUntilChecksEnd) {
  host.answer = false;
  host.holdUpdateWork = true;  // every check stalls
  wireSelfUpdate(host, bridge.events(), {});
  for (std::size_t i = 0; i < kMaxPendingChecks + 6; ++i) emitUpdate();
  host.runAll();
  EXPECT_EQ(host.updateWork.size(), kMaxPendingChecks);
  EXPECT_EQ(statusEventsWith(tooManyChecksText()), 7u);
  EXPECT_EQ(tooManyChecksText(), "Host API error: 64 update checks are already running");
  // The checks end (the user declines each offer); the next request is a run again.
  host.holdUpdateWork = false;
  host.runAll();
  EXPECT_EQ(updates.requests().size(), kMaxPendingChecks);
  page.clear();
  emitUpdate();
  host.runAll();
  EXPECT_EQ(updates.requests().size(), kMaxPendingChecks + 1);
  EXPECT_EQ(statusEventsWith(tooManyChecksText()), 0u);
}

}  // namespace
}  // namespace kestav::app
