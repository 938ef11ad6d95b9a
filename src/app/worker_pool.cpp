#include "app/worker_pool.hpp"

#include "support/thread_name.hpp"

namespace kestav::app {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && threads_.size() < maxThreads_) {
      threads_.emplace_back([this, n = threads_.size() + 1] {
        nameCurrentThread("worker-" + std::to_string(n));
        workerLoop();
      });
      return;
    }
  }
  wake_.notify_one();
}

void WorkerPool::workerLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace kestav::app
