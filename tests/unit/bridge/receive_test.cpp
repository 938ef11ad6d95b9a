// Receiving: request parsing and its texts, the origin rule, and routing to plug-ins
// and the product's own command.

#include <gtest/gtest.h>

#include "bridge/origin.hpp"
#include "bridge/request.hpp"
#include "bridge_fixture.hpp"

namespace kestav::test {
namespace {

TEST(ParseRequest, ReadsTheFixedFieldsAndKeepsTheRestInOrder) {
  auto request = bridge::parseRequest(
      R"({"name":"x","cmd":"greet","callback":1,"error":4294967295,"__hostModule":"App","a":[1],"z":null})");
  ASSERT_TRUE(request) << request.error().text;
  EXPECT_EQ(request->cmd, "greet");
  EXPECT_EQ(request->callback, 1u);
  EXPECT_EQ(request->error, 4294967295u);
  EXPECT_EQ(request->module, "App");
  EXPECT_EQ(json::dump(request->args), R"({"name":"x","a":[1],"z":null})");

  auto plain = bridge::parseRequest(R"({"cmd":"c","callback":0,"error":0})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->module, std::nullopt);
  EXPECT_EQ(json::dump(plain->args), "{}");
}

TEST(ParseRequest, DescribesEveryFaultWithItsPosition) {
  struct Case {
    const char* text;
    const char* description;
  };
  const Case cases[] = {
      {R"({"callback":1,"error":2})", "missing field `cmd` at line 1 column 24"},
      {R"({"cmd":"c","error":2})", "missing field `callback` at line 1 column 21"},
      {R"({"cmd":"c","callback":1})", "missing field `error` at line 1 column 24"},
      {R"({"cmd":5,"callback":1,"error":2})", "invalid type: integer `5`, expected a string at line 1 column 32"},
      {R"({"cmd":"c","callback":"1","error":2})",
       "invalid type: string \"1\", expected a non-negative integer at line 1 column 36"},
      {R"({"cmd":"c","callback":-1,"error":2})",
       "invalid value: integer `-1`, expected a non-negative integer at line 1 column 35"},
      {R"({"cmd":"c","callback":1.5,"error":2})",
       "invalid type: floating point `1.5`, expected a non-negative integer at line 1 column 36"},
      {R"({"cmd":"c","callback":1,"error":2,"__hostModule":7})",
       "invalid type: integer `7`, expected a string at line 1 column 51"},
      {R"({"cmd":"a","cmd":"b","callback":1,"error":2})", "duplicate field `cmd` at line 1 column 44"},
      {"[1]", "invalid type: sequence, expected a bridge request object at line 1 column 3"},
      {"{\n\"cmd\": \"c\"\n}\n", "missing field `callback` at line 3 column 1"},
  };
  for (const auto& c : cases) {
    auto request = bridge::parseRequest(c.text);
    ASSERT_FALSE(request) << c.text;
    EXPECT_EQ(request.error().text, c.description) << c.text;
  }
  auto notJson = bridge::parseRequest("not json");
  ASSERT_FALSE(notJson);
  EXPECT_NE(notJson.error().text.find(" at line 1 column "), std::string::npos) << notJson.error().text;
}

TEST(MalformedRequestText, NamesUnknownApisApartByTheErrorsKind) {
  EXPECT_EQ(bridge::malformedRequestText(Error{"missing field `cmd` at line 1 column 2"}),
            "JSON error: missing field `cmd` at line 1 column 2");
  EXPECT_EQ(bridge::malformedRequestText(json::unknownVariantError("x", {"a", "b"})),
            "unknown API: unknown variant `x`, expected `a` or `b`");
  // The page's own words in a description are just its text.
  auto quoted = bridge::parseRequest(R"({"cmd":"c","callback":"unknown variant","error":2})");
  ASSERT_FALSE(quoted);
  EXPECT_EQ(
      bridge::malformedRequestText(quoted.error()),
      "JSON error: invalid type: string \"unknown variant\", expected a non-negative integer at line 1 column 50");
}

TEST(OriginRule, OnlyTheAppOriginsSchemeHostAndPortCount) {
  const auto app = *Url::parse("https://console.kestav.invalid/");
  struct Case {
    const char* documentUrl;
    bool local;
  };
  const Case cases[] = {
      {"https://console.kestav.invalid/admin/", true},
      {"https://console.kestav.invalid/", true},
      {"https://console.kestav.invalid:443/other?q#f", true},
      {"https://user:secret@console.kestav.invalid/x", true},
      {"https://CONSOLE.kestav.invalid/", true},
      {"https://console.kestav.invalid:8443/admin/", false},
      {"http://console.kestav.invalid/admin/", false},
      {"https://other.kestav.invalid/admin/", false},
      {"https://console.kestav.invalid.evil.invalid/", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::isLocal(app, c.documentUrl), c.local) << c.documentUrl;
  // An app origin that is not hierarchical never makes anything local.
  EXPECT_FALSE(bridge::isLocal(*Url::parse("mailto:a@b.invalid"), "mailto:a@b.invalid"));
}

TEST(OriginRule, TheDocumentsRealOriginMustBeTheAppOriginToo) {
  const auto app = *Url::parse("https://console.kestav.invalid/");
  const std::string url = "https://console.kestav.invalid/admin/";
  EXPECT_TRUE(bridge::isLocalDocument(app, url, "https://console.kestav.invalid"));
  // Served with a sandbox policy: the app's URL, an opaque origin.
  EXPECT_FALSE(bridge::isLocalDocument(app, url, "null"));
  EXPECT_FALSE(bridge::isLocalDocument(app, url, ""));
  EXPECT_FALSE(bridge::isLocalDocument(app, url, "https://other.invalid"));
  EXPECT_FALSE(bridge::isLocalDocument(app, "https://other.invalid/", "https://console.kestav.invalid"));
}

class Receive : public BridgeFixture {};

TEST_F(Receive, AMalformedMessageLogsOneConsoleErrorInItsDocument) {
  sendText(R"({"callback":1,"error":2})");
  EXPECT_EQ(onlyAnswer(), R"(console.error("JSON error: missing field `cmd` at line 1 column 24"))");
  sendText("</script>");
  auto script = onlyAnswer();
  EXPECT_TRUE(script.starts_with(R"(console.error("JSON error: )")) << script;
  EXPECT_EQ(script.find("</"), std::string::npos) << script;
  // A number beyond double range is a fault of the text, not the end of the shell.
  sendText(R"({"cmd":"greet","name":1e999,"callback":1,"error":2})");
  EXPECT_EQ(onlyAnswer(), R"(console.error("JSON error: number overflow parsing '1e999' at line 1 column 27"))");
}

TEST_F(Receive, ThePageLoadNoticeIsNeverAnsweredFromAnyOrigin) {
  for (const char* url : {"https://console.kestav.invalid/admin/", "https://elsewhere.invalid/"}) {
    send(command("__initialized", {{"url", url}}), url);
    send(command("__initialized"), url);
    send(command("__initialized", {{"url", 5}}), url);
  }
  EXPECT_TRUE(page.evaluations.empty());
}

TEST_F(Receive, ANewDocumentNoLongerHoldsTheCloseBox) {
  auto window = host.findWindow("main");
  window->listeners().add(std::string("main"), "host://close-requested", 7);
  ASSERT_EQ(bridge.events().closeRequested(*window), platform::CloseDecision::Hold);
  // The next document announces itself; the old document's listeners went with it.
  send(command("__initialized", {{"url", std::string(kConsoleUrl)}}));
  page.clear();
  EXPECT_EQ(bridge.events().closeRequested(*window), platform::CloseDecision::Close);
}

TEST_F(Receive, OtherOriginsGetTheScopeRefusalForEverything) {
  const std::string url = "https://console.kestav.invalid:8443/admin/?q=`x`";
  for (const auto& request :
       {command("greet", {{"name", "x"}}), moduleRequest("App", {{"cmd", "getAppVersion"}}), command("plugin:x|y")}) {
    send(request, url);
    EXPECT_EQ(onlyAnswer(), rejection("Scope not defined for window `main` and URL `" + url +
                                      "`. See https://kestav.invalid/docs/remote-access and "
                                      "https://kestav.invalid/docs/scopes"));
  }
}

TEST_F(Receive, ASandboxedDocumentOfTheAppOriginGetsTheScopeRefusal) {
  send(command("greet", {{"name", "x"}}), kConsoleUrl, "null");
  EXPECT_EQ(onlyAnswer(), rejection("Scope not defined for window `main` and URL `" + std::string(kConsoleUrl) +
                                    "`. See https://kestav.invalid/docs/remote-access and "
                                    "https://kestav.invalid/docs/scopes"));
}

TEST_F(Receive, PluginAndProductCommands) {
  struct Case {
    json::Value request;
    bool resolved;
    json::Value value;
  };
  const Case cases[] = {
      {command("greet", {{"name", "x"}}), true, "Hello, x! You've been greeted from C++!"},
      {command("greet", {{"name", "管理端 \"'"}}), true, "Hello, 管理端 \"'! You've been greeted from C++!"},
      {command("greet"), false, "invalid args `name` for command `greet`: command greet missing required key name"},
      {command("greet", {{"name", nullptr}}), false,
       "invalid args `name` for command `greet`: invalid type: null, expected a string"},
      {command("greet", {{"name", 5}}), false,
       "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"},
      {command("Greet", {{"name", "x"}}), false, "command Greet not found"},
      {command("other"), false, "command other not found"},
      {command("plugin:store|load"), false, "plugin store not found"},
      {command("plugin:plugin:fs|read|x"), false, "plugin fs not found"},
      {command("plugin:"), false, "plugin  not found"},
  };
  for (const auto& c : cases) {
    send(c.request);
    EXPECT_EQ(onlyAnswer(), c.resolved ? resolution(c.value) : rejection(c.value)) << json::dump(c.request);
  }
}

TEST_F(Receive, ARequestIsAnsweredInTheDocumentThatSentIt) {
  bridge.receive(*host.findWindow("main"), {json::dump(command("greet", {{"name", "x"}})), std::string(kConsoleUrl),
                                            "feedfacefeedfacefeedfacefeedface", "https://console.kestav.invalid"});
  ASSERT_EQ(page.evaluations.size(), 1u);
  EXPECT_EQ(page.evaluations[0].documentToken, "feedfacefeedfacefeedfacefeedface");
}

}  // namespace
}  // namespace kestav::test
