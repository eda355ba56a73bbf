#include "engine/task_pool.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/thread_name.hpp"

namespace zarvok::engine {

TaskPool::TaskPool(std::string name, std::size_t threads) : name_(std::move(name)) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.push_back(base::spawn_worker(fmt::format("{} pool {}", name_, i),
                                          [this](std::stop_token stop) { work(std::move(stop)); }));
  }
}

TaskPool::~TaskPool() {
  // Each worker leaves once it is asked to stop and the queue is empty.
  for (auto& t : threads_) t.request_stop();
  threads_.clear();
}

void TaskPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void TaskPool::work(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [&] { return !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

TaskPoolSizes task_pool_sizes(std::size_t cpus) {
  cpus = std::max<std::size_t>(cpus, 1);
  std::size_t quarter = std::clamp<std::size_t>(cpus / 4, 1, 4);
  std::size_t compute = cpus > 2 * quarter ? cpus - 2 * quarter : 1;
  return {compute, quarter, quarter};
}

}  // namespace zarvok::engine
