// The injected scripts: order, filled holes, valid syntax.

#include <gtest/gtest.h>

#include "bridge/scripts.hpp"
#include "bridge_fixture.hpp"
#include "node_eval.hpp"
#include "page-api.js.hpp"

namespace kestav::test {
namespace {

constexpr std::string_view kChannel = "(function () { return function (text) {}; })()";

class DocumentScript : public BridgeFixture {};

TEST_F(DocumentScript, RunsTheScriptsInOrderInTheTopDocumentOnly) {
  const auto script = bridge.documentScript({"main", "it's \"x\""}, "second", kChannel);
  EXPECT_TRUE(script.starts_with("if (window === window.top) {\n")) << script.substr(0, 80);
  EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
  EXPECT_NE(script.find(R"(["main","it's \"x\"","second"].map)"), std::string::npos);
  EXPECT_NE(script.find(R"(__currentWindow: { label: "second" })"), std::string::npos);
  // A label that is already listed is not added twice.
  EXPECT_NE(bridge.documentScript({"main"}, "main", kChannel).find(R"(["main"].map)"), std::string::npos);

  const std::string pageApiScope = "(function () {\n" + std::string(kestav::scripts::pageApi);
  const std::string markers[] = {
      "'__HOST_DOCUMENT__'",
      "})\n(" + std::string(kChannel) + ");",  // the transport script gets the backend's channel
      "'__HOST_POST_MESSAGE__'",
      "'__HOST_METADATA__'",
      "'__HOST_PATTERN__'",
      "'__HOST_IPC__'",
      pageApiScope,
      "function listen(eventName, cb)",
      "window.__HOST_INVOKE__ = function",
      "Object.defineProperty(window, \"" + bridge.events().deliveryFunctionName() + "\"",
      "'__initialized'",
  };
  std::size_t previous = 0;
  for (const auto& marker : markers) {
    const auto at = script.find(marker);
    ASSERT_NE(at, std::string::npos) << marker;
    EXPECT_GT(at, previous) << marker;
    previous = at;
  }
  EXPECT_NE(script.find("{ pattern: \"brownfield\" }"), std::string::npos);
  EXPECT_NE(script.find("const table = \"" + bridge.events().listenerTableName() + "\""), std::string::npos);
  EXPECT_EQ(script.find("Object.freeze(Object.prototype)"), std::string::npos);  // off in this product
}

TEST_F(DocumentScript, IsValidScript) {
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  const auto script = bridge.documentScript({"main"}, "main", kChannel);
  EXPECT_TRUE(runNode(script, "--check")) << script.substr(0, 200);
}

// The page API and the core script share their answer functions without a handle on
// `window`: page code that replaces what it can reach changes none of their requests.
TEST_F(DocumentScript, SharesTheAnswerFunctionsOutOfThePagesReach) {
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  const std::string before = R"(
    globalThis.window = globalThis;
    globalThis.self = globalThis;
    self.origin = 'https://console.kestav.invalid';
    globalThis.location = { href: 'https://console.kestav.invalid/' };
    Object.defineProperty(globalThis, 'navigator', { value: { appVersion: '5.0 (X11)', userAgent: 'X11' } });
    globalThis.document = { readyState: 'complete', querySelector: () => null, addEventListener() {} };
    window.ipc = {};
    window.__HOST_METADATA__ = { __windows: [{ label: 'main' }], __currentWindow: { label: 'main' } };
    const sent = [];
    window.__HOST_POST_MESSAGE__ = (message) => sent.push(message);
    const globals = new Set(Object.getOwnPropertyNames(globalThis));
  )";
  const std::string after = R"(
    const added = Object.getOwnPropertyNames(globalThis).filter((name) => !globals.has(name) && !/^_\d+$/.test(name));
    window.__HOST__.transformCallback = () => { throw new Error('replaced by the page'); };
    sent.length = 0;
    window.__HOST__.app.getVersion();
    window.alert('hi');
    const answerable = sent.map((m) => typeof window['_' + m.callback] === 'function' && typeof window['_' + m.error] === 'function');
    console.log(JSON.stringify({ added: added.sort(), commands: sent.map((m) => m.message.cmd), answerable }));
  )";
  const auto output = runNode(before + bridge::initializationScript(host.settings(), {"table", "deliver"}) + after);
  ASSERT_TRUE(output);
  const auto seen = json::parse(output->substr(0, output->find_last_not_of('\n') + 1));
  ASSERT_TRUE(seen) << *output;
  EXPECT_EQ(seen->value,
            json::Value::parse(R"({"added": ["Notification", "__HOST_INVOKE__", "__HOST_IPC__", "__HOST_PATTERN__",
                                             "__HOST__", "alert", "confirm", "deliver"],
                                   "commands": ["getAppVersion", "messageDialog"], "answerable": [true, true]})"))
      << *output;
}

}  // namespace
}  // namespace kestav::test
