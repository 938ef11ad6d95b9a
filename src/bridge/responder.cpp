#include "bridge/responder.hpp"

#include <atomic>

#include "bridge/document_guard.hpp"
#include "bridge/texts.hpp"
#include "support/script_template.hpp"
#include "support/thread_check.hpp"

namespace kestav::bridge {
namespace {

// The warning's literal: the part after the id is the same for every answer, so it is
// encoded once.
std::string missingAnswerLiteral(std::string_view number, std::string_view productName) {
  static const std::string after = script::jsonLiteral(std::string(texts::kMissingAnswerAfterId)).substr(1);
  std::string literal = script::jsonLiteral(texts::missingAnswerBeforeId(productName));
  literal.pop_back();  // its closing quote: the id and the rest follow
  literal += number;
  literal += after;
  return literal;
}

}  // namespace

std::string answerScript(std::uint64_t id, const json::Value& value, std::string_view productName) {
  // The name is "_" and digits: nothing in it needs escaping.
  const std::string number = std::to_string(id);
  std::string script = "\nif (window[\"_" + number + "\"]) {\n  window[\"_" + number + "\"](";
  script::appendAnswerExpression(script, value);
  script += ");\n} else {\n  console.warn(";
  script += missingAnswerLiteral(number, productName);
  script += ");\n}";
  return script;
}

std::string replyText(std::uint64_t id, const json::Value& value) {
  std::string text = std::to_string(id);
  text += ' ';
  json::dumpTo(text, value);
  return text;
}

struct Responder::State {
  AppServices& host;
  std::string windowLabel;
  std::string documentToken;
  std::uint64_t callback;
  std::uint64_t error;
  // Taken by the answer; held here until then. Only the UI thread may let it go.
  std::shared_ptr<platform::MessageReply> reply;
  std::atomic<bool> answered{false};

  ~State() {
    if (!reply || onUiThread()) return;
    try {
      host.ui().post([unanswered = std::move(reply)] {});
    } catch (...) {
      // Kept for good rather than let go off the UI thread.
      new std::shared_ptr<platform::MessageReply>(std::move(reply));
    }
  }
};

Responder::Responder(AppServices& host, std::string windowLabel, std::string documentToken, std::uint64_t callback,
                     std::uint64_t error, std::shared_ptr<platform::MessageReply> reply)
    // Braces, not make_shared: clang 14 (the fuzz build) has no aggregate initialisation with parentheses.
    : state_(new State{host, std::move(windowLabel), std::move(documentToken), callback, error, std::move(reply)}) {}

void Responder::resolve(const json::Value& value) const { answer(state_->callback, value); }
void Responder::reject(const json::Value& value) const { answer(state_->error, value); }

const std::string& Responder::windowLabel() const { return state_->windowLabel; }
const std::string& Responder::documentToken() const { return state_->documentToken; }

void Responder::answer(std::uint64_t id, const json::Value& value) const {
  if (state_->answered.exchange(true)) return;
  std::string text;
  try {
    // Built here, so that large answers are encoded off the UI thread.
    text = state_->reply
               ? replyText(id, value)
               : documentGuard(state_->documentToken, answerScript(id, value, state_->host.settings().productName));
  } catch (...) {
    state_->answered = false;  // not answered yet: the failure may still be
    throw;
  }
  if (state_->reply) return state_->host.ui().reply(std::move(state_->reply), std::move(text));
  state_->host.ui().evaluate(state_->windowLabel, std::move(text));
}

void answerFailures(const Responder& responder, const std::function<void()>& task) noexcept {
  std::string description;
  try {
    task();
    return;
  } catch (const std::exception& error) {
    description = error.what();
  } catch (...) {
    description = "unknown exception";
  }
  try {
    responder.reject(texts::runtimeError(description));
  } catch (...) {
    // Not even the short rejection could be built; the request stays unanswered.
  }
}

std::function<void()> answeringFailures(Responder responder, std::function<void()> task) {
  return [responder = std::move(responder), task = std::move(task)] { answerFailures(responder, task); };
}

}  // namespace kestav::bridge
