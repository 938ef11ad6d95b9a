#pragma once
// Answers one bridge request, at most once, in the document that sent it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/app_services.hpp"
#include "platform/platform.hpp"
#include "support/json.hpp"

namespace kestav::bridge {

// The script that calls the page's answer function "_" + `id` with `value`, or warns
// in the console when the function is gone (the page was reloaded meanwhile).
std::string answerScript(std::uint64_t id, const json::Value& value, std::string_view productName);

// What a reply carries to the page's transport script for the answer function "_" +
// `id`: the id, a space and the value's JSON text. The transport calls the function with
// the value, or warns as the answer script does.
std::string replyText(std::uint64_t id, const json::Value& value);

// Copies share one answer: whichever copy answers first wins, later answers are dropped.
// Any thread. With the request message's `reply` the answer goes back through it;
// without, as an answer script guarded to the document. Either way it is handed over on
// the UI thread: at once when answered there, elsewhere posted to it, where the window
// is looked up again (it may be gone by then).
class Responder {
 public:
  Responder(AppServices& host, std::string windowLabel, std::string documentToken, std::uint64_t callback,
            std::uint64_t error, std::shared_ptr<platform::MessageReply> reply = nullptr);

  void resolve(const json::Value& value) const;
  void reject(const json::Value& value) const;

  const std::string& windowLabel() const;
  const std::string& documentToken() const;

 private:
  void answer(std::uint64_t id, const json::Value& value) const;

  struct State;
  std::shared_ptr<State> state_;
};

// Runs `task`, which answers through `responder`. Whatever it throws (out of memory,
// say) rejects the request with the runtime-error text instead of ending the process;
// the thread that runs it goes on serving. Used where a request's work enters a thread.
void answerFailures(const Responder& responder, const std::function<void()>& task) noexcept;
// `task` wrapped in answerFailures, to be run later on another thread.
std::function<void()> answeringFailures(Responder responder, std::function<void()> task);

}  // namespace kestav::bridge
