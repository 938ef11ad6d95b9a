#pragma once
// Background threads: one pool for bridge commands, one for update runs. A pool
// starts threads on first use and grows while every thread is busy (a command may
// block on the system, an update run on a slow server), up to a cap; beyond it,
// tasks wait their turn.
//
// Waking a thread is the expensive part of a short task, and the submitting thread is
// usually the UI thread: a task is only handed to a sleeping worker when no worker is
// awake to take it anyway, and a worker that takes a task while more are queued wakes
// the next one itself. A burst of small tasks costs the submitter one wake. A worker that
// finds the queue empty looks again for up to 30 us before it sleeps (at most that much
// CPU after each task): under a burst the next task is usually that close.
//
// Nothing a task throws escapes it: the pool reports it once on the diagnostic sink
// ("<threadName> run failed: ...") and goes on, so submitters need no catch of their own
// unless they answer someone with the failure.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestav::app {

class WorkerPool {
 public:
  // Threads are named `threadName`-1, -2, ...
  explicit WorkerPool(std::size_t maxThreads = 32, std::string threadName = "worker")
      : maxThreads_(maxThreads), threadName_(std::move(threadName)) {}
  // Runs what is still queued, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. Tasks start in submission order.
  void submit(std::function<void()> task);

 private:
  void workerLoop();
  // Waits up to kLookAround, without the lock, for a task; true when there is one to take
  // (or the pool stops). Takes the lock again before returning.
  bool lookAround(std::unique_lock<std::mutex>& lock);
  static constexpr std::chrono::microseconds kLookAround{30};
  void runGuarded(const std::function<void()>& task) const noexcept;
  // With the lock held: makes sure an awake worker will look at the queue. Returns
  // whether a sleeping one must be notified (after unlocking).
  bool ensureSomeoneLooks();

  const std::size_t maxThreads_;
  const std::string threadName_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t looking_ = 0;  // awake and not running a task: will check the queue before sleeping
  std::size_t sleeping_ = 0;
  std::size_t wakeTokens_ = 0;          // notifications not yet taken by a sleeper
  std::atomic<std::size_t> queued_{0};  // queue_.size(), for looking without the lock
  bool stopping_ = false;
};

}  // namespace kestav::app
