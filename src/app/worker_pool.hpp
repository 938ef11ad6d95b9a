#pragma once
// Background workers for update runs and bridge commands. The pool starts threads
// on first use and grows while every worker is busy (a worker may wait on a user's
// answer to a dialog for minutes), up to a cap.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestav::app {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t maxThreads = 32) : maxThreads_(maxThreads) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. Tasks start in submission order.
  void submit(std::function<void()> task);

 private:
  void workerLoop();

  const std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace kestav::app
