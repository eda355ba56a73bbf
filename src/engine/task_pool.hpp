// Task pools: fixed sets of named worker threads that run queued tasks.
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
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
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
