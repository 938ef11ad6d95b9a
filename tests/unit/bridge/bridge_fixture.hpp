#pragma once
// A bridge over the fake host with one window, "main", showing the console page.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/responder.hpp"
#include "support/fake_platform.hpp"
#include "support/json.hpp"

namespace kestav::test {

inline constexpr std::string_view kConsoleUrl = "https://console.kestav.invalid/admin/";
inline constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
inline constexpr std::uint64_t kCallback = 101;
inline constexpr std::uint64_t kError = 202;

class BridgeFixture : public ::testing::Test {
 protected:
  explicit BridgeFixture(FakeAppServices::Mode mode = FakeAppServices::Mode::Inline)
      : host(mode), page(host.addWindow("main")) {}
  BridgeFixture(Settings settings, FakeAppServices::Mode mode)
      : host(std::move(settings), mode), page(host.addWindow("main")) {}

  // From a document at `url` whose real origin is that of its URL, unless `origin` says otherwise.
  void sendText(std::string text, std::string_view url = kConsoleUrl, std::optional<std::string> origin = {}) {
    if (!origin) {
      auto parsed = Url::parse(url);
      origin = parsed ? parsed->origin() : "null";
    }
    // As the window's controller does before every message.
    auto window = host.findWindow("main");
    window->noteDocument(document);
    bridge.receive(*window, {text, std::string(url), document, *origin});
  }
  void send(json::Value request, std::string_view url = kConsoleUrl, std::optional<std::string> origin = {}) {
    sendText(json::dump(request), url, std::move(origin));
  }
  // The same, from an engine whose channel replies: the answer goes back in host.replies.
  void sendTextWithReply(std::string text, std::string_view url = kConsoleUrl) {
    auto parsed = Url::parse(url);
    bridge.receive(*host.findWindow("main"),
                   {text, std::string(url), std::string(kToken), parsed ? parsed->origin() : "null", host.newReply()});
  }
  void sendWithReply(json::Value request, std::string_view url = kConsoleUrl) {
    sendTextWithReply(json::dump(request), url);
  }

  static json::Value command(std::string_view cmd, json::Value args = json::Value::object()) {
    json::Value request = args;
    request["cmd"] = cmd;
    request["callback"] = kCallback;
    request["error"] = kError;
    return request;
  }
  static json::Value moduleRequest(std::string_view module, json::Value message) {
    return {{"cmd", "host"},
            {"callback", kCallback},
            {"error", kError},
            {"__hostModule", module},
            {"message", std::move(message)}};
  }

  std::string resolution(const json::Value& value) const {
    return bridge::answerScript(kCallback, value, host.settings().productName);
  }
  std::string rejection(const json::Value& value) const {
    return bridge::answerScript(kError, value, host.settings().productName);
  }

  // The one script the request produced in the page, which must be an answer for its document.
  std::string onlyAnswer() {
    EXPECT_EQ(page.evaluations.size(), 1u);
    if (page.evaluations.empty()) return "";
    EXPECT_EQ(page.evaluations.back().documentToken, std::string(kToken));
    auto script = page.evaluations.back().script;
    page.clear();
    return script;
  }

  FakeAppServices host;
  FakeWindow& page;
  std::string document{kToken};  // the sending document's token
  bridge::Bridge bridge{host};
};

}  // namespace kestav::test
