// Task pools: fixed sets of named worker threads that run queued tasks. A pool owns its threads: destroying it
// finishes the tasks already queued and joins them.
//
// The app keeps three: compute (the executor's and the game's parallel work), I/O and async compute. Thread
// names are "<pool> pool <n>" ("compute pool 0", "io pool 1").
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace zarvok::engine {

class TaskPool {
 public:
  TaskPool(std::string name, std::size_t threads);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Finishes the tasks already queued, then joins the threads.
  ~TaskPool();

  const std::string& name() const { return name_; }
  std::size_t thread_count() const { return threads_.size(); }

  template <class F>
  auto spawn(F f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto future = task->get_future();
    enqueue([task] { (*task)(); });
    return future;
  }

 private:
  void enqueue(std::function<void()> job);
  void work(std::stop_token stop);

  std::string name_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::jthread> threads_;  // last: joined before the queue and its lock go
};

// Thread counts for a machine with `cpus` logical processors: I/O and async compute get a quarter of them
// each, 1 to 4 threads; compute gets the rest, at least 1.
struct TaskPoolSizes {
  std::size_t compute, io, async_compute;
};
TaskPoolSizes task_pool_sizes(std::size_t cpus);

// The three pools as world resources.
struct ComputeTaskPool {
  std::shared_ptr<TaskPool> pool;
  template <class F>
  auto spawn(F f) {
    return pool->spawn(std::move(f));
  }
};
struct IoTaskPool {
  std::shared_ptr<TaskPool> pool;
};
struct AsyncComputeTaskPool {
  std::shared_ptr<TaskPool> pool;
};

}  // namespace zarvok::engine
