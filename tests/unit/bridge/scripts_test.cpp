// The injected scripts: order, filled holes, valid syntax.

#include <gtest/gtest.h>

#include "bridge/scripts.hpp"
#include "bridge/texts.hpp"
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

// The whole document script in a JavaScript engine, over a channel that replies: what
// the page posts, and what a reply makes of the page's answer functions.
class DocumentScriptInAnEngine : public BridgeFixture {
 protected:
  std::optional<json::Value> run(const std::string& body) {
    const std::string setUp = R"(
      globalThis.window = globalThis;
      window.top = window;
      globalThis.self = globalThis;
      self.origin = 'https://console.kestav.invalid';
      globalThis.location = { href: 'https://console.kestav.invalid/admin/' };
      Object.defineProperty(globalThis, 'navigator', { value: { appVersion: '5.0 (X11)', userAgent: 'X11' } });
      globalThis.document = { readyState: 'complete', querySelector: () => null, addEventListener() {} };
      globalThis.EventTarget = class { addEventListener() {} };
      const posted = [];
      let receive = null;
      const warnings = [];
      console.warn = (text) => warnings.push(text);
      const sent = () => posted.map((text) => JSON.parse(text.slice(32)));
    )";
    const std::string channel =
        "(function () { return (receiver) => { receive = receiver; return (text) => posted.push(text); }; })()";
    auto output = runNode(setUp + bridge.documentScript({"main"}, "main", channel) + body);
    if (!output) return std::nullopt;
    auto parsed = json::parse(output->substr(0, output->find_last_not_of('\n') + 1));
    if (!parsed) return std::nullopt;
    return std::move(parsed->value);
  }
};

TEST_F(DocumentScriptInAnEngine, AReplyCallsTheAnswerFunctionOrWarnsAsTheAnswerScriptWould) {
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  const auto seen = run(R"(
    const calls = [];
    window._5 = function (value) { calls.push([this === window, value]); };
    receive('5 {"a":[1,"x\u2028"],"b":null}');
    receive('5 "</script>"');
    receive('6 "late"');
    receive('nothing-to-answer');
    // The page API's own request: its answer function settles the call and both go.
    window.__HOST__.app.getVersion().then((version) => {
      const request = sent().find((r) => r.__hostModule === 'App');
      const left = ['_' + request.callback, '_' + request.error].filter((name) => name in window);
      console.log(JSON.stringify({ calls, warnings, version, left }));
    });
    const request = sent().find((r) => r.__hostModule === 'App');
    receive(request.callback + ' "0.0.1"');
  )");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->at("calls"),
            json::Value::parse(R"([[true, {"a": [1, "x\u2028"], "b": null}], [true, "</script>"]])"));
  EXPECT_EQ(seen->at("warnings"),
            json::Value::array({bridge::texts::missingAnswerBeforeId(host.settings().productName) + "6" +
                                std::string(bridge::texts::kMissingAnswerAfterId)}));
  EXPECT_EQ(seen->at("version"), "0.0.1");
  EXPECT_EQ(seen->at("left"), json::Value::array());
}

// Requests go without the replacer when that writes the same text: every value here is
// sent as JSON.stringify with the Map replacer writes it, and Maps arrive as objects.
TEST_F(DocumentScriptInAnEngine, RequestsAreWrittenAsTheMapReplacerWritesThem) {
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  const auto seen = run(R"(
    const replacer = (_key, value) => (value instanceof Map ? Object.fromEntries(value.entries()) : value);
    let reads = 0;
    const flipping = { get value() { return ++reads === 1 ? 'first' : new Map([['m', 1]]); } };
    const deep = (depth, inner) => (depth === 0 ? inner : { d: deep(depth - 1, inner) });
    const sparse = [1, , 3];
    const withExpando = new Map([['k', 'v']]);
    withExpando.extra = 1;
    const values = [
      { plain: [1, 'two', null, true, { three: 3.5 }], nothing: undefined, f() {} },
      { map: new Map([['a', 1], ['b', new Map([['c', [2]]])]]), set: new Set([1]) },
      [new Map([['inArray', true]])],
      { when: new Date(0), withToJSON: { toJSON: () => new Map([['fromToJSON', 1]]) } },
      flipping,
      Object.assign(Object.create(null), { noPrototype: new Map([['x', 1]]) }),
      { sparse, typed: new Uint8Array([1, 2]), boxed: new String('s') },
      { fn: Object.assign(() => {}, { toJSON: () => 'function with toJSON' }) },
      deep(130, new Map([['deepest', 1]])),
      deep(10, 'shallow'),
      withExpando,
    ];
    const results = values.map((value) => {
      const expected = JSON.stringify(value, replacer);
      reads = 0;
      posted.length = 0;
      window.__HOST_POST_MESSAGE__(value);
      return posted[0].slice(32) === expected ? 'same' : posted[0].slice(32) + ' != ' + expected;
    });
    const cyclic = { name: 'cyclic' };
    cyclic.self = cyclic;
    let threw = 'nothing';
    try { window.__HOST_POST_MESSAGE__(cyclic); } catch (error) { threw = error.constructor.name; }
    console.log(JSON.stringify({ results, threw }));
  )");
  ASSERT_TRUE(seen);
  for (const auto& result : seen->at("results")) EXPECT_EQ(result, "same");
  EXPECT_EQ(seen->at("threw"), "TypeError");
}

}  // namespace
}  // namespace kestav::test
