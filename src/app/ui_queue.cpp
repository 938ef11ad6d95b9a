#include "app/ui_queue.hpp"

#include "support/thread_check.hpp"

namespace kestav::app {

std::string joinScripts(const std::vector<std::string>& scripts) {
  if (scripts.size() == 1) return scripts.front();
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
  push(Evaluation{std::move(windowLabel), std::move(script)});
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
    if (auto* evaluation = std::get_if<Evaluation>(&items_.front())) {
      std::vector<Evaluation> run;
      while (!items_.empty()) {
        evaluation = std::get_if<Evaluation>(&items_.front());
        if (evaluation == nullptr) break;
        run.push_back(std::move(*evaluation));
        items_.pop_front();
      }
      lock.unlock();
      evaluateRun(std::move(run));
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

void UiQueue::evaluateRun(std::vector<Evaluation> run) {
  requireUiThread();
  std::vector<std::string> group;
  std::size_t i = 0;
  while (i < run.size()) {
    const std::string& label = run[i].windowLabel;
    group.clear();
    group.push_back(std::move(run[i].script));
    ++i;
    if (group.front().size() <= kJoinedScriptLimit) {
      while (i < run.size() && group.size() < kJoinedCountLimit && run[i].windowLabel == label &&
             run[i].script.size() <= kJoinedScriptLimit) {
        group.push_back(std::move(run[i].script));
        ++i;
      }
    }
    // Looked up per group: a script run before may have closed the window.
    if (auto* native = findWindow_(label)) native->evaluate(joinScripts(group));
  }
}

}  // namespace kestav::app
