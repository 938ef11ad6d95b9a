// The injected scripts: order, filled holes, valid syntax.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestav::test
