#include "bridge/responder.hpp"

#include <atomic>

#include "bridge/document_guard.hpp"
#include "bridge/texts.hpp"
#include "support/script_template.hpp"

namespace kestav::bridge {
namespace {

constexpr std::string_view kAnswerTemplate =
    "\nif (window[__TEMPLATE_name__]) {\n"
    "  window[__TEMPLATE_name__](__TEMPLATE_value__);\n"
    "} else {\n"
    "  console.warn(__TEMPLATE_warning__);\n"
    "}";

}  // namespace

std::string answerScript(std::uint64_t id, const json::Value& value, std::string_view productName) {
  const std::string number = std::to_string(id);
  const std::string warning = "[" + std::string(productName) + "] Couldn't find callback id " + number +
                              " in window. This happens when the page is reloaded while the native side is still "
                              "running an asynchronous operation.";
  return script::fill(kAnswerTemplate, {script::jsonSlot("name", "_" + number), script::answerSlot("value", value),
                                        script::jsonSlot("warning", warning)});
}

struct Responder::State {
  AppServices& host;
  std::string windowLabel;
  std::string documentToken;
  std::uint64_t callback;
  std::uint64_t error;
  std::atomic<bool> answered{false};
};

Responder::Responder(AppServices& host, std::string windowLabel, std::string documentToken, std::uint64_t callback,
                     std::uint64_t error)
    // Braces, not make_shared: clang 14 (the fuzz build) has no aggregate initialisation with parentheses.
    : state_(new State{host, std::move(windowLabel), std::move(documentToken), callback, error}) {}

void Responder::resolve(const json::Value& value) const { answer(state_->callback, value); }
void Responder::reject(const json::Value& value) const { answer(state_->error, value); }

const std::string& Responder::windowLabel() const { return state_->windowLabel; }
const std::string& Responder::documentToken() const { return state_->documentToken; }

void Responder::answer(std::uint64_t id, const json::Value& value) const {
  if (state_->answered.exchange(true)) return;
  std::string script;
  try {
    // Built here, guard included, so that large answers are encoded off the UI thread.
    script = documentGuard(state_->documentToken, answerScript(id, value, state_->host.settings().productName));
  } catch (...) {
    state_->answered = false;  // not answered yet: the failure may still be
    throw;
  }
  state_->host.evaluateOnUiNowOrLater(state_->windowLabel, std::move(script));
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

}  // namespace kestav::bridge
