// Whole page messages through the bridge's receiving side (parsing, the origin rule,
// routing, the modules), with the unit tests' fakes at the platform seam.
//
// Input: the sending document's URL, a NUL, the message text. An empty URL stands
// for the console page.
//
// Properties: nothing throws (out of the bridge, or into a runtime-error rejection); a
// message that is no request gets one console error and no answer; the page-load notice
// gets no answer; every other request gets exactly one answer, for its own callback or
// error identifier, in the document that sent it. Received again with a reply (as on
// WebKitGTK), the same: the one answer goes back through the reply, for the same
// identifier, nothing else is sent, and the reply is let go.
#include <charconv>

#include "bridge/request.hpp"
#include "bridge_world.hpp"
#include "fuzz_support.hpp"
#include "support/url.hpp"

namespace {

using namespace kestav;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kAnswerStart = "\nif (window[\"_";

std::uint64_t answeredId(const std::string& script) {
  std::uint64_t id = 0;
  const char* begin = script.data() + kAnswerStart.size();
  std::from_chars(begin, script.data() + script.size(), id);
  return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::require;
  auto& w = fuzz::bridgeWorld();
  w.reset();
  const auto parts = fuzz::splitInput(fuzz::asText(data, size), 2);
  auto window = w.host.findWindow("main");

  window::PageMessage message;
  message.documentUrl = parts[0].empty() ? w.host.settings().consolePageUrl().text() : std::string(parts[0]);
  message.documentToken = std::string(kToken);
  // The document's own origin, as the engine knows it: that of its URL.
  const auto documentUrl = Url::parse(message.documentUrl);
  message.documentOrigin = documentUrl ? documentUrl->origin() : "null";
  message.text = parts[1];
  w.bridge.receive(*window, message);

  std::vector<const test::Evaluation*> answers;
  for (const auto& evaluation : w.page.evaluations) {
    if (evaluation.script.starts_with(kAnswerStart)) answers.push_back(&evaluation);
  }
  const auto request = bridge::parseRequest(message.text);
  if (!request) {
    require(answers.empty(), "a message that is no request was answered");
    require(w.page.evaluations.size() == 1 && w.page.evaluations[0].script.starts_with("console.error("),
            "a message that is no request did not get exactly one console error");
    return 0;
  }
  if (request->cmd == "__initialized") {
    require(answers.empty(), "the page-load notice was answered");
    return 0;
  }
  require(answers.size() == 1, "a request got " + std::to_string(answers.size()) + " answers");
  const auto id = answeredId(answers[0]->script);
  require(id == request->callback || id == request->error, "the answer went to another identifier");
  require(answers[0]->documentToken == std::string(kToken), "the answer was not bound to the sending document");
  // A command that throws is answered with the runtime-error text; none may throw here.
  require(answers[0]->script.find("](\"runtime error: ") == std::string::npos,
          "a command threw: " + answers[0]->script);

  w.reset();
  message.reply = w.host.newReply();
  w.bridge.receive(*window, message);
  message.reply.reset();
  require(w.host.replies.released == 1, "the reply was not let go");
  require(w.host.replies.sent.size() == 1, "a request got " + std::to_string(w.host.replies.sent.size()) + " replies");
  std::uint64_t replied = 0;
  const auto& reply = w.host.replies.sent[0];
  std::from_chars(reply.data(), reply.data() + reply.size(), replied);
  require(replied == id, "the reply went to another identifier than the answer script");
  for (const auto& evaluation : w.page.evaluations) {
    require(!evaluation.script.starts_with(kAnswerStart), "a request with a reply was answered with a script too");
  }
  return 0;
}
