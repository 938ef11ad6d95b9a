// The injected scripts: order, filled holes, valid syntax.

#include <gtest/gtest.h>

#include "bridge_fixture.hpp"
#include "node_eval.hpp"
#include "page-api.js.hpp"

namespace kestav::test {
namespace {

class DocumentStartScripts : public BridgeFixture {};

TEST_F(DocumentStartScripts, ArePostMessageMetadataAndInitializationInOrder) {
  const auto scripts = bridge.documentStartScripts({"main", "it's \"x\""}, "second");
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[0].find("'__HOST_POST_MESSAGE__'"), std::string::npos);
  EXPECT_NE(scripts[1].find(R"(["main","it's \"x\"","second"].map)"), std::string::npos) << scripts[1];
  EXPECT_NE(scripts[1].find(R"(__currentWindow: { label: "second" })"), std::string::npos) << scripts[1];
  // A label that is already listed is not added twice.
  EXPECT_NE(bridge.documentStartScripts({"main"}, "main")[1].find(R"(["main"].map)"), std::string::npos);

  const auto& init = scripts[2];
  for (const auto& script : scripts) EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
  const std::string pageApiScope = "(function () {\n" + std::string(kestav::scripts::pageApi);
  const std::string markers[] = {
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
    const auto at = init.find(marker);
    ASSERT_NE(at, std::string::npos) << marker;
    EXPECT_GT(at, previous) << marker;
    previous = at;
  }
  EXPECT_NE(init.find("{ pattern: \"brownfield\" }"), std::string::npos);
  EXPECT_NE(init.find("const table = \"" + bridge.events().listenerTableName() + "\""), std::string::npos);
  EXPECT_EQ(init.find("Object.freeze(Object.prototype)"), std::string::npos);  // off in this product
}

TEST_F(DocumentStartScripts, AreValidScript) {
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  for (const auto& script : bridge.documentStartScripts({"main"}, "main")) {
    EXPECT_TRUE(runNode(script, "--check")) << script.substr(0, 200);
  }
}

}  // namespace
}  // namespace kestav::test
