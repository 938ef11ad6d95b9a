// Page events: the name rule, listen/unlisten/emit through the bridge, window events,
// the close-requested hold, and the page-side scripts in a real engine.

#include <gtest/gtest.h>

#include "bridge/event_name_rule.hpp"
#include "bridge/event_scripts.hpp"
#include "bridge/request.hpp"
#include "bridge_fixture.hpp"
#include "event-delivery.js.hpp"
#include "node_eval.hpp"
#include "support/script_template.hpp"

namespace kestav::test {
namespace {

// Opens the origin check around event scripts, which go to whatever document the window shows. The
// brace stays open here: the expected texts below add the newline and the closing brace. The
// origin is that of kConsoleUrl.
constexpr std::string_view kGuard = "if (window.location.origin === \"https://console.kestav.invalid\") {\n";

// A console document in a real engine: the event script of `appOrigin` with these names,
// in a document whose origin is `origin`, and `calls` for what its handlers record.
std::string eventDocument(std::string_view origin, std::string_view appOrigin, const std::string& table,
                          const std::string& deliver) {
  return "const window = globalThis; window.location = { origin: " + json::dump(origin) +
         " }; const self = { origin: " + json::dump(origin) + " }; const calls = [];\n" +
         script::fill(scripts::eventDelivery,
                      {script::jsonSlot("listenerTable", table), script::jsonSlot("deliveryFunction", deliver),
                       script::jsonSlot("appOrigin", appOrigin)});
}

TEST(EventNames, LettersDigitsAndFourPunctuationCharacters) {
  // The listen script puts the event name between single quotes, so a quote, backslash or line
  // break in it could end that string. A newline at the very end is refused too. Letters and
  // digits of other writing systems pass, as does the empty name.
  const std::pair<const char*, bool> cases[] = {
      {"host://update-status", true},
      {"", true},
      {"a_b-c/d:e", true},
      {"Grüße", true},
      {"名前", true},
      {"किताब", true},  // letters written with combining vowel signs
      {"١٢٣", true},
      {"a b", false},
      {"it's", false},
      {"a\"b", false},
      {"a.b", false},
      {"a\n", false},
      {"\n", false},
      {"😀", false},
      {"a\\b", false},
      {"<x>", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(bridge::isValidEventName(name), valid) << name;
}

TEST(EventScripts, DeliveryHasTheExactShape) {
  // The function name goes between single quotes, the other values are JSON. fn && fn(...) does
  // nothing in a page that lacks the function. A missing label or payload is written as null, not
  // left out.
  EXPECT_EQ(
      bridge::event_scripts::deliver("fn-name", "host://resize", std::string("main"), {{"width", 1}, {"height", 2}}),
      "(function () { const fn = window['fn-name']; fn && fn({event: \"host://resize\", windowLabel: \"main\", "
      "payload: {\"width\":1,\"height\":2}}) })()");
  EXPECT_EQ(bridge::event_scripts::deliver("f", "e", std::nullopt, nullptr),
            "(function () { const fn = window['f']; fn && fn({event: \"e\", windowLabel: null, payload: null}) })()");
}

class Events : public BridgeFixture {
 protected:
  explicit Events(FakeAppServices::Mode mode = FakeAppServices::Mode::Inline) : BridgeFixture(mode) {}
  json::Value eventRequest(std::string_view cmd, json::Value fields) {
    fields["cmd"] = cmd;
    return moduleRequest("Event", std::move(fields));
  }
  // The script that hands the page's delivery function `eventObject`, behind the origin guard.
  std::string delivery(std::string_view eventObject) {
    return std::string(kGuard) + "(function () { const fn = window['" + bridge.events().deliveryFunctionName() +
           "']; fn && fn(" + std::string(eventObject) + ") })()\n}";
  }
  std::uint64_t listen(json::Value fields) {
    send(eventRequest("listen", std::move(fields)));
    EXPECT_EQ(page.evaluations.size(), 2u);
    auto id = page.evaluations.size() == 2 ? idOf(page.evaluations[1].script) : 0;
    page.clear();
    return id;
  }
  // The page's delivery function called with `eventObject`, as a test writes it.
  std::string deliveryCall(std::string_view eventObject) {
    return "window[" + json::dump(bridge.events().deliveryFunctionName()) + "](" + std::string(eventObject) + ")";
  }
  // What the console document sees when `scripts` (those the bridge evaluated in it,
  // among others) run in a real engine, in order: each call of its handlers window._1
  // to window._3 as [handler, id, event, windowLabel, payload], then `result`'s value.
  std::optional<std::string> pageSees(const std::vector<std::string>& scripts, std::string_view result = "calls") {
    std::string program = eventDocument("https://console.kestav.invalid", "https://console.kestav.invalid",
                                        bridge.events().listenerTableName(), bridge.events().deliveryFunctionName());
    for (int handler = 1; handler <= 3; ++handler) {
      program += "window._" + std::to_string(handler) + " = (e) => calls.push([" + std::to_string(handler) +
                 ", e.id, e.event, e.windowLabel, e.payload]);\n";
    }
    for (const auto& script : scripts) program += script + ";\n";
    program += "process.stdout.write(JSON.stringify(" + std::string(result) + "));\n";
    return runNode(program);
  }
  // The id in an answer script for kCallback.
  static std::uint64_t idOf(const std::string& answer) {
    const std::string call = "window[\"_" + std::to_string(kCallback) + "\"](";
    const auto at = answer.find(call);
    return at == std::string::npos ? 0 : std::stoull(answer.substr(at + call.size()));
  }
};

TEST_F(Events, ListenRegistersInThePageThenInTheRegistryThenAnswers) {
  send(eventRequest("listen", {{"event", "host://resize"}, {"windowLabel", "main"}, {"handler", 2}}));
  ASSERT_EQ(page.evaluations.size(), 2u);
  EXPECT_EQ(page.evaluations[0].documentToken, std::string(kToken));
  const auto id = idOf(page.evaluations[1].script);
  EXPECT_LT(id, std::uint64_t{1} << 53);
  EXPECT_EQ(page.evaluations[1].script, resolution(id));
  EXPECT_EQ(page.evaluations[1].documentToken, std::string(kToken));
  auto& registry = host.findWindow("main")->listeners();
  EXPECT_TRUE(registry.wants("host://resize", "main"));
  EXPECT_FALSE(registry.wants("host://resize", "other"));

  // In the page: window._2 hears the window's own resizes, with the id it was answered,
  // and not those of another window.
  std::vector<std::string> inPage{page.evaluations[0].script};
  page.clear();
  bridge.events().emitWindowEvent(*host.findWindow("main"), "host://resize", {{"width", 1}});
  ASSERT_EQ(page.evaluations.size(), 1u);
  inPage.push_back(page.evaluations[0].script);
  inPage.push_back(deliveryCall("{event: 'host://resize', windowLabel: 'other', payload: 2}"));
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  EXPECT_EQ(pageSees(inPage), "[[2," + std::to_string(id) + R"(,"host://resize","main",{"width":1}]])");
}

TEST_F(Events, UnlistenRemovesAndAnswersNullEvenTwice) {
  std::vector<std::string> inPage;
  std::uint64_t ids[2] = {};
  for (int handler : {1, 2}) {
    send(eventRequest("listen", {{"event", "e"}, {"handler", handler}}));
    ASSERT_EQ(page.evaluations.size(), 2u);
    inPage.push_back(page.evaluations[0].script);
    ids[handler - 1] = idOf(page.evaluations[1].script);
    page.clear();
  }
  for (int i = 0; i < 2; ++i) {
    send(eventRequest("unlisten", {{"event", "e"}, {"eventId", ids[1]}}));
    ASSERT_EQ(page.evaluations.size(), 2u);
    EXPECT_EQ(page.evaluations[0].documentToken, std::string(kToken));
    EXPECT_EQ(page.evaluations[1].script, resolution(nullptr));
    inPage.push_back(page.evaluations[0].script);
    page.clear();
  }
  EXPECT_TRUE(host.findWindow("main")->listeners().wants("e", "main"));  // the first listener's
  send(eventRequest("unlisten", {{"event", "e"}, {"eventId", ids[0]}}));
  EXPECT_FALSE(host.findWindow("main")->listeners().wants("e", "main"));

  // In the page: the listener removed twice is gone, and the other one still hears.
  inPage.push_back(deliveryCall("{event: 'e', windowLabel: 'main', payload: 3}"));
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  EXPECT_EQ(pageSees(inPage), "[[1," + std::to_string(ids[0]) + R"(,"e","main",3]])");
}

TEST_F(Events, EmitCallsShellListenersAndDeliversBeforeAnswering) {
  auto& other = host.addWindow("other");
  std::vector<std::optional<std::string>> heard;
  bridge.events().listenApp("host://update", [&](std::optional<std::string> payload) { heard.push_back(payload); });

  send(eventRequest("emit", {{"event", "host://update"}, {"payload", {{"a", "it's"}}}}));
  send(eventRequest("emit", {{"event", "host://update"}, {"payload", nullptr}}));
  send(eventRequest("emit", {{"event", "host://update"}}));
  EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{R"({"a":"it's"})", std::nullopt, std::nullopt}));

  ASSERT_EQ(page.evaluations.size(), 6u);
  const std::string withPayload = delivery(R"({event: "host://update", windowLabel: "main", payload: {"a":"it's"}})");
  const std::string withoutPayload = delivery(R"({event: "host://update", windowLabel: "main", payload: null})");
  EXPECT_EQ(page.evaluations[0].script, withPayload);
  EXPECT_EQ(page.evaluations[0].documentToken, std::nullopt);  // to the current document, behind the guard
  EXPECT_EQ(page.evaluations[1].script, resolution(nullptr));
  EXPECT_EQ(other.scripts(), (std::vector<std::string>{withPayload, withoutPayload, withoutPayload}));
}

TEST_F(Events, EmitToALabelReachesOnlyThatWindow) {
  auto& other = host.addWindow("other");
  send(eventRequest("emit", {{"event", "e"}, {"windowLabel", "other"}, {"payload", 1}}));
  EXPECT_EQ(other.scripts(), std::vector<std::string>{delivery(R"({event: "e", windowLabel: "main", payload: 1})")});
  EXPECT_EQ(onlyAnswer(), resolution(nullptr));
  send(eventRequest("emit", {{"event", "e"}, {"windowLabel", "nobody"}}));
  EXPECT_EQ(onlyAnswer(), resolution(nullptr));
  EXPECT_EQ(other.evaluations.size(), 1u);
}

TEST_F(Events, WindowEventsFollowTheRegistry) {
  auto& other = host.addWindow("other");
  auto& events = bridge.events();
  auto main = host.findWindow("main");
  events.emitWindowEvent(*main, "host://resize", {{"width", 1}, {"height", 2}});
  EXPECT_TRUE(page.evaluations.empty());
  EXPECT_TRUE(other.evaluations.empty());

  host.findWindow("other")->listeners().add(std::string("main"), "host://resize", 5);
  host.findWindow("main")->listeners().add(std::string("other"), "host://resize", 6);
  events.emitWindowEvent(*main, "host://resize", {{"width", 1}, {"height", 2}});
  EXPECT_TRUE(page.evaluations.empty());
  EXPECT_EQ(other.scripts(), std::vector<std::string>{delivery(
                                 R"({event: "host://resize", windowLabel: "main", payload: {"width":1,"height":2}})")});

  host.findWindow("main")->listeners().add(std::nullopt, "host://focus", 7);
  events.emitWindowEvent(*main, "host://focus", nullptr);
  EXPECT_EQ(page.scripts(),
            std::vector<std::string>{delivery(R"({event: "host://focus", windowLabel: "main", payload: null})")});
}

TEST_F(Events, CloseIsHeldOnlyByAListenerFilteredToTheWindowItself) {
  auto window = host.findWindow("main");
  auto& events = bridge.events();
  EXPECT_EQ(events.closeRequested(*window), platform::CloseDecision::Close);
  EXPECT_TRUE(page.evaluations.empty());

  window->listeners().add(std::nullopt, "host://close-requested", 1);
  EXPECT_EQ(events.closeRequested(*window), platform::CloseDecision::Close);
  EXPECT_EQ(page.scripts(), std::vector<std::string>{
                                delivery(R"({event: "host://close-requested", windowLabel: "main", payload: null})")});

  window->listeners().add(std::string("main"), "host://close-requested", 2);
  EXPECT_EQ(events.closeRequested(*window), platform::CloseDecision::Hold);
  window->listeners().remove(2);
  EXPECT_EQ(events.closeRequested(*window), platform::CloseDecision::Close);
}

// Listen runs on a worker and then on the UI thread, so the page may have moved on by
// the time it lands: the registry is for the document on top only.
class QueuedEvents : public Events {
 protected:
  QueuedEvents() : Events(FakeAppServices::Mode::Queued) {}
};

TEST_F(QueuedEvents, AListenThatLandsAfterANewerDocumentSpokeIsNotKept) {
  constexpr std::string_view kNewerToken = "fedcba9876543210fedcba9876543210";
  const json::Value holdClose = {{"event", "host://close-requested"}, {"windowLabel", "main"}, {"handler", 1}};
  auto window = host.findWindow("main");

  send(eventRequest("listen", holdClose));
  document = kNewerToken;  // the page navigated; the new document's first message
  send(command("__initialized", {{"url", std::string(kConsoleUrl)}}));
  host.runAll();
  // The old document still gets its answer (behind its own guard), and nothing is kept.
  ASSERT_EQ(page.evaluations.size(), 2u);
  EXPECT_EQ(page.evaluations[1].documentToken, std::string(kToken));
  EXPECT_EQ(bridge.events().closeRequested(*window), platform::CloseDecision::Close);
  EXPECT_FALSE(window->listeners().wants("host://close-requested", "main"));

  // The document on top keeps its own.
  page.clear();
  send(eventRequest("listen", holdClose));
  host.runAll();
  EXPECT_EQ(bridge.events().closeRequested(*window), platform::CloseDecision::Hold);
}

TEST_F(Events, ADestroyedWindowIsDroppedFromTheOtherPagesMetadata) {
  auto& other = host.addWindow("other");
  host.findWindow("other")->listeners().add(std::nullopt, "host://destroyed", 1);
  bridge.events().windowDestroyed(*host.findWindow("main"));
  EXPECT_TRUE(page.evaluations.empty());
  ASSERT_EQ(other.evaluations.size(), 2u);
  EXPECT_EQ(other.evaluations[0].script,
            delivery(R"({event: "host://destroyed", windowLabel: "main", payload: null})"));
  // In the page: the window's listener hears it, and the page's list of windows loses it.
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  const std::string listen = "window[" + json::dump(bridge.events().listenerTableName()) +
                             "] = {'host://destroyed': [{id: 1, windowLabel: null, handler: window._1}]};\n"
                             "window.__HOST_METADATA__ = {__windows: [{label: 'main'}, {label: 'other'}]}";
  EXPECT_EQ(pageSees({listen, other.evaluations[0].script, other.evaluations[1].script},
                     "[calls, window.__HOST_METADATA__.__windows]"),
            R"([[[1,1,"host://destroyed","main",null]],[{"label":"other"}]])");
}

TEST_F(Events, EmitToAllReachesEveryWindowWithoutALabel) {
  auto& other = host.addWindow("other");
  const json::Value status = {{"status", "ERROR"}, {"error", "x"}};
  bridge.events().emitToAll("host://update-status", status);
  EXPECT_EQ(page.scripts(),
            std::vector<std::string>{delivery(
                R"({event: "host://update-status", windowLabel: null, payload: {"status":"ERROR","error":"x"}})")});
  EXPECT_EQ(other.scripts(), page.scripts());
}

// The event script for the app origin `https://app.invalid`, in a document whose real origin is `origin`.
std::string eventScriptIn(std::string_view origin, const std::string& table, const std::string& deliver) {
  return eventDocument(origin, "https://app.invalid", table, deliver);
}

// The listener table and the delivery function, run in a real engine.
TEST(EventScriptsInAnEngine, ListenersAreCalledLastFirstWithTheirIdsAndFilters) {
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  namespace es = bridge::event_scripts;
  const std::string table = "table-name", deliver = "deliver-name";
  std::string program = eventScriptIn("https://app.invalid", table, deliver);
  program += "\nwindow._1 = (e) => calls.push(['first', e.id, e.event, e.windowLabel, e.payload]);\n";
  program += "window._2 = (e) => calls.push(['second', e.id]);\n";
  program += "window._3 = (e) => calls.push(['filtered', e.id]);\n";
  // This id is 2^53 - 1, the largest allowed, and must come back exact in the event.
  program += es::listen(table, "e", std::nullopt, 9007199254740991ull, 1) + ";\n";
  program += es::listen(table, "e", std::nullopt, 12, 2) + ";\n";
  program += es::listen(table, "e", std::string("other"), 13, 3) + ";\n";
  // Listener 13 is filtered to other and misses this event from main, so the calls are 12, then
  // the first listener. The later event from other reaches 13, then the first, as 12 is gone by
  // then.
  program += es::deliver(deliver, "e", std::string("main"), {{"n", 1}}) + ";\n";
  // The repeated unlisten must not throw, or the rest of the program would not run. The same goes
  // for delivering an unknown event below.
  program += es::unlisten(table, "e", 12) + ";\n" + es::unlisten(table, "e", 12) + ";\n";
  program += es::deliver(deliver, "e", std::string("other"), nullptr) + ";\n";
  program += es::deliver(deliver, "unknown", std::nullopt, nullptr) + ";\n";
  program += "const d = Object.getOwnPropertyDescriptor(window, 'table-name');\n";
  program += "const a = Object.getOwnPropertyDescriptor(window['table-name'], 'e');\n";
  program += "const f = Object.getOwnPropertyDescriptor(window, 'deliver-name');\n";
  program +=
      "process.stdout.write(JSON.stringify({ calls, kinds: [d.writable, d.enumerable, a.writable, "
      "f.writable, f.enumerable, Object.getPrototypeOf(window['table-name'])] }));\n";

  auto output = runNode(program);
  ASSERT_TRUE(output) << "node failed";
  auto parsed = json::parse(*output);
  ASSERT_TRUE(parsed) << *output;
  EXPECT_EQ(json::dump(parsed->value["calls"]),
            R"([["second",12],["first",9007199254740991,"e","main",{"n":1}],["filtered",13],)"
            R"(["first",9007199254740991,"e","other",null]])");
  // In order: the table, its entry for e, the delivery function, the table's prototype.
  // Non-writable properties cannot be replaced by plain assignment. The null prototype keeps a
  // name like constructor, which the name rule allows, from finding an inherited member.
  EXPECT_EQ(json::dump(parsed->value["kinds"]), "[false,false,false,false,false,null]");
}

// A large payload travels as JSON.parse('...'): the listener gets the same value,
// quotes, backslashes and a "__proto__" member included.
TEST(EventScriptsInAnEngine, ALargePayloadArrivesUnchanged) {
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  namespace es = bridge::event_scripts;
  json::Value payload = json::Value::object();
  payload["text"] = std::string(20000, 'x') + "it's \\ a \"quote\" </script> \u2028";
  // In an object literal this key would set the prototype. JSON.parse makes it an ordinary member,
  // and the prototype check in the program confirms that.
  payload["__proto__"] = {{"polluted", true}};
  payload["list"] = {1, 2.5, nullptr, "\n"};
  const std::string script = es::deliver("d", "e", std::nullopt, payload);
  // Without this check the test could pass with a plain literal and prove nothing about
  // JSON.parse.
  ASSERT_NE(script.find("payload: JSON.parse('"), std::string::npos);
  std::string program = eventScriptIn("https://app.invalid", "t", "d");
  program += "window._1 = (e) => calls.push(e.payload);\n";
  program += es::listen("t", "e", std::nullopt, 5, 1) + ";\n" + script + ";\n";
  program +=
      "process.stdout.write(JSON.stringify([calls[0], Object.getPrototypeOf(calls[0]) === Object.prototype]));\n";
  auto output = runNode(program);
  ASSERT_TRUE(output) << "node failed";
  EXPECT_EQ(*output, "[" + json::dump(payload) + ",true]");
}

// A large emit's payload is passed on as the page wrote it (spaces, line breaks and
// escapes included): the listener gets what JSON.parse makes of that text.
TEST(EventScriptsInAnEngine, APayloadPassedOnAsTextArrivesAsThePageWroteIt) {
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  namespace es = bridge::event_scripts;
  const std::string payload =
      "{\n  \"text\": \"" + std::string(20000, 'x') +
      "it's \\\\ a \\\"quote\\\" <\\/script> \u2028 \\u2029 caf\\u00e9\",\r\n"
      "  \"list\": [1, 2.50, null, \"\\n\", 1e2, -0.0],\t\"__proto__\": {\"polluted\": true}\n}";
  auto request = bridge::parseRequest(R"({"cmd":"host","callback":1,"error":2,"__hostModule":"Event",)"
                                      R"("message":{"cmd":"emit","event":"e","payload":)" +
                                      payload + "}}");
  ASSERT_TRUE(request) << request.error().text;
  const auto& passed = request->args["message"]["payload"];
  ASSERT_TRUE(json::isRaw(passed));
  std::string program = eventScriptIn("https://app.invalid", "t", "d");
  program += "window._1 = (e) => calls.push(e.payload);\n";
  program += es::listen("t", "e", std::nullopt, 5, 1) + ";\n" + es::deliver("d", "e", std::nullopt, passed) + ";\n";
  program += "const sent = JSON.parse(" + script::jsonLiteral(payload) + ");\n";
  program +=
      "process.stdout.write(JSON.stringify([JSON.stringify(calls[0]) === JSON.stringify(sent), "
      "Object.is(calls[0].list[5], -0), Object.getPrototypeOf(calls[0]) === Object.prototype]));\n";
  EXPECT_EQ(runNode(program), "[true,true,true]");
}

// A document of another real origin (a sandboxed one: "null") gets nothing, even when
// its listener table holds listeners.
TEST(EventScriptsInAnEngine, ADocumentOfAnotherRealOriginGetsNoEvents) {
  if (!haveNode()) GTEST_SKIP() << "Node.js is not installed";
  namespace es = bridge::event_scripts;
  // A sandboxed document, another port and another host: the whole origin is compared, port
  // included.
  for (const char* origin : {"null", "https://app.invalid:8443", "https://other.invalid"}) {
    std::string program = eventScriptIn(origin, "t", "d");
    program += "window._1 = (e) => calls.push(e.payload);\n";
    program += es::listen("t", "e", std::nullopt, 5, 1) + ";\n";
    program += es::deliver("d", "e", std::nullopt, "leaked") + ";\n";
    program += "process.stdout.write(JSON.stringify(calls));\n";
    // The empty list also proves that listen and deliver ran without throwing, since the output
    // comes after them.
    EXPECT_EQ(runNode(program), "[]") << origin;
  }
}

}  // namespace
}  // namespace kestav::test
