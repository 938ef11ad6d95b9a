#pragma once
// The bridge with the unit tests' fakes at the platform seam: one per harness process,
// reset before every input.

#include "bridge/bridge.hpp"
#include "support/fake_platform.hpp"

namespace kestav::fuzz {

struct BridgeWorld {
  test::FakeAppServices host{test::FakeAppServices::Mode::Inline};
  bridge::Bridge bridge{host};
  test::FakeWindow& page = host.addWindow("main");

  // Forgets what the previous input left behind.
  void reset() {
    host.findWindow("main")->listeners().clear();
    page.clear();
    host.fakePlatform.opened.clear();
    host.questions.clear();
    host.replies = {};
  }
};

// Never destroyed: libFuzzer may end the process from any thread.
inline BridgeWorld& bridgeWorld() {
  static auto* world = new BridgeWorld();
  return *world;
}

}  // namespace kestav::fuzz
