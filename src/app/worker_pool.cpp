#include "app/worker_pool.hpp"

#include <utility>

#include "support/free_memory.hpp"
#include "support/process_exit.hpp"
#include "support/thread_name.hpp"

namespace kestav::app {

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  lock.unlock();
  wake_.notify_all();
  // A task run at shutdown may still submit one and so start a thread: join until none is left.
  for (std::size_t joined = 0;; ++joined) {
    lock.lock();
    if (joined == threads_.size()) break;
    std::thread thread = std::move(threads_[joined]);
    lock.unlock();
    thread.join();
  }
}

void WorkerPool::runGuarded(const std::function<void()>& task) const noexcept {
  try {
    task();
  } catch (const std::exception& error) {
    diagnostic(threadName_ + " run failed: " + error.what());
  } catch (...) {
    diagnostic(threadName_ + " run failed: unknown exception");
  }
}

bool WorkerPool::ensureSomeoneLooks() {
  if (looking_ > 0) return false;
  if (sleeping_ > wakeTokens_) {
    ++wakeTokens_;
    ++looking_;  // on the woken worker's behalf, so that the next task does not wake another
    return true;
  }
  if (threads_.size() < maxThreads_) {
    threads_.emplace_back([this, n = threads_.size() + 1] {
      nameCurrentThread(threadName_ + "-" + std::to_string(n));
      workerLoop();
    });
    ++looking_;  // counted once the thread exists; it waits for this lock before it looks
  }
  // Otherwise every worker is busy and the pool is at its cap: the task waits its turn.
  return false;
}

void WorkerPool::submit(std::function<void()> task) {
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    queued_.store(queue_.size(), std::memory_order_relaxed);
    notify = ensureSomeoneLooks();
  }
  if (notify) wake_.notify_one();
}

bool WorkerPool::lookAround(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + kLookAround;
  while (queued_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  lock.lock();
  return !queue_.empty() || stopping_;
}

void WorkerPool::workerLoop() {
  // Counted as looking by whoever started this thread.
  std::unique_lock lock(mutex_);
  bool ranTask = false;
  while (true) {
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_relaxed);
      --looking_;
      // What is still queued must not wait behind this task, which may run for minutes.
      const bool notify = !queue_.empty() && ensureSomeoneLooks();
      lock.unlock();
      if (notify) wake_.notify_one();
      runGuarded(task);
      task = nullptr;  // its captures are released outside the lock
      ranTask = true;
      lock.lock();
      ++looking_;
      continue;
    }
    if (stopping_) {
      --looking_;
      return;
    }
    // The next task of a burst is usually on its way: looked for a little longer before
    // sleeping, still counted as looking, so its submitter wakes (or starts) nobody.
    if (lookAround(lock)) continue;
    if (std::exchange(ranTask, false)) {
      // The end of a burst: what its tasks freed goes back to the system (at most every
      // 30 s, whichever thread), also in a console that never loads another document.
      lock.unlock();
      returnFreeMemory();
      lock.lock();
      if (!queue_.empty() || stopping_) continue;  // the look-around is over: sleep otherwise
    }
    --looking_;
    ++sleeping_;
    wake_.wait(lock, [this] { return stopping_ || wakeTokens_ > 0; });
    --sleeping_;
    if (wakeTokens_ > 0) {
      --wakeTokens_;  // already counted as looking by the one who woke us
    } else {
      ++looking_;  // woken to stop
    }
  }
}

}  // namespace kestav::app
