#include "bridge/ui_queue.hpp"

#include "bridge/app_services.hpp"
#include "support/thread_check.hpp"

namespace kestav::bridge {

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

void UiQueue::post(std::function<void()> task) {
  // Posted under the lock: a run opened after this task is posted after it.
  std::lock_guard lock(mutex_);
  open_.reset();
  host_.platform().post(std::move(task));
}

void UiQueue::run(std::function<void()> task) {
  if (onUiThread()) return task();
  post(std::move(task));
}

void UiQueue::evaluate(std::string windowLabel, std::string script) {
  if (onUiThread()) return evaluateNow(windowLabel, script);
  push(Evaluation{std::move(windowLabel), std::move(script)});
}

void UiQueue::reply(std::shared_ptr<platform::MessageReply> reply, std::string text) {
  if (onUiThread()) return reply->send(std::move(text));
  push(Reply{std::move(reply), std::move(text)});
}

void UiQueue::push(Handover handover) {
  std::lock_guard lock(mutex_);
  if (!open_) {
    open_ = std::make_shared<Run>();
    host_.platform().post([this, run = open_] { handOver(*run); });
  }
  open_->items.push_back(std::move(handover));
}

void UiQueue::evaluateNow(std::string_view windowLabel, std::string_view script) {
  auto window = host_.findWindow(windowLabel);
  if (auto* native = window ? window->native() : nullptr) native->evaluate(script);
}

void UiQueue::handOver(Run& run) {
  requireUiThread();
  std::vector<Handover> items;
  {
    std::lock_guard lock(mutex_);
    if (open_.get() == &run) open_.reset();
    items.swap(run.items);
  }
  std::size_t i = 0;
  while (i < items.size()) {
    if (auto* reply = std::get_if<Reply>(&items[i])) {
      reply->reply->send(std::move(reply->text));
      reply->reply.reset();  // let go here, on the UI thread
      ++i;
      continue;
    }
    auto* first = std::get_if<Evaluation>(&items[i]);
    const std::string& label = first->windowLabel;
    std::vector<std::string> group;
    group.push_back(std::move(first->script));
    ++i;
    if (group.front().size() <= kJoinedScriptLimit) {
      while (i < items.size() && group.size() < kJoinedCountLimit) {
        auto* next = std::get_if<Evaluation>(&items[i]);
        if (next == nullptr || next->windowLabel != label || next->script.size() > kJoinedScriptLimit) break;
        group.push_back(std::move(next->script));
        ++i;
      }
    }
    // Looked up per group: a script run before may have closed the window.
    evaluateNow(label, joinScripts(std::move(group)));
  }
}

}  // namespace kestav::bridge
