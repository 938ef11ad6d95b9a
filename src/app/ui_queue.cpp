#include "app/ui_queue.hpp"

#include "support/thread_check.hpp"

namespace kestav::app {

std::string joinScripts(std::vector<std::string> scripts) {
  if (scripts.size() == 1) return std::move(scripts.front());
  std::size_t size = 0;
  for (const auto& script : scripts) size += script.size() + 24;
  std::string joined;
  joined.reserve(size);
  // try { a } finally { try { b } finally { c } }: every script runs whatever the one
  // before it threw, in order, and a throw still ends the evaluation as it did alone.
  for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
    joined += "try {\n";
    joined += scripts[i];
    joined += "\n} finally {\n";
  }
  joined += scripts.back();
  for (std::size_t i = 0; i + 1 < scripts.size(); ++i) joined += "\n}";
  return joined;
}

void UiQueue::post(std::function<void()> task) { push(std::move(task)); }

void UiQueue::evaluate(std::string windowLabel, std::string script) {
  push(Handover{Evaluation{std::move(windowLabel), std::move(script)}});
}

void UiQueue::reply(std::shared_ptr<platform::MessageReply> reply, std::string text) {
  push(Handover{Reply{std::move(reply), std::move(text)}});
}

void UiQueue::push(Item item) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    if (drainPosted_) return;
    drainPosted_ = true;
  }
  loop_.post([this] { drain(); });
}

void UiQueue::drain() {
  requireUiThread();
  while (true) {
    std::unique_lock lock(mutex_);
    if (items_.empty()) {
      drainPosted_ = false;
      return;
    }
    if (std::holds_alternative<Handover>(items_.front())) {
      std::vector<Handover> run;
      while (!items_.empty()) {
        auto* handover = std::get_if<Handover>(&items_.front());
        if (handover == nullptr) break;
        run.push_back(std::move(*handover));
        items_.pop_front();
      }
      lock.unlock();
      handOver(std::move(run));
      continue;
    }
    auto task = std::get<std::function<void()>>(std::move(items_.front()));
    items_.pop_front();
    // The task may run a nested loop until the user answers a question: whatever is
    // still queued has a wake of its own, so it runs inside that loop.
    const bool more = !items_.empty();
    if (!more) drainPosted_ = false;
    lock.unlock();
    if (more) loop_.post([this] { drain(); });
    task();
    return;
  }
}

void UiQueue::handOver(std::vector<Handover> run) {
  requireUiThread();
  std::size_t i = 0;
  while (i < run.size()) {
    if (auto* reply = std::get_if<Reply>(&run[i])) {
      reply->reply->send(std::move(reply->text));
      reply->reply.reset();  // let go here, on the UI thread
      ++i;
      continue;
    }
    auto* first = std::get_if<Evaluation>(&run[i]);
    const std::string& label = first->windowLabel;
    std::vector<std::string> group;
    group.push_back(std::move(first->script));
    ++i;
    if (group.front().size() <= kJoinedScriptLimit) {
      while (i < run.size() && group.size() < kJoinedCountLimit) {
        auto* next = std::get_if<Evaluation>(&run[i]);
        if (next == nullptr || next->windowLabel != label || next->script.size() > kJoinedScriptLimit) break;
        group.push_back(std::move(next->script));
        ++i;
      }
    }
    // Looked up per group: a script run before may have closed the window.
    if (auto* native = findWindow_(label)) native->evaluate(joinScripts(std::move(group)));
  }
}

}  // namespace kestav::app
