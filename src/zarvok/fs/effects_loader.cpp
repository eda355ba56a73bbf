#include "zarvok/fs/effects_loader.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "base/env.hpp"
#include "base/thread_name.hpp"

namespace zarvok::fs {
namespace {

struct Request {
  std::shared_ptr<AssetFs> fs;
  std::string path;
};

// An unbounded queue; the worker takes requests in arrival order.
struct Queue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Request> requests;
};

struct Entry {
  std::weak_ptr<AssetFs> fs;
  SharedEffectPreread result;  // null while pending
};

// The process-wide table of pre-read effect groups, keyed by file-system identity and path.
struct EffectPrereadTable {
  std::mutex lock;
  std::map<std::pair<const AssetFs*, std::string>, Entry> entries;
};

EffectPrereadTable& table() {
  static auto* t = new EffectPrereadTable;  // lives as long as the worker thread
  return *t;
}

std::mutex g_preread_lock;
EffectResourcePreread* g_preread = nullptr;

std::any preread_effect_resources(const EffectResourcePreread& preread, AssetFs& fs, const formats::BxmlNode& group) {
  return preread(fs, group);
}

void run_effects_loader(Queue& queue) {
  for (;;) {
    Request request;
    {
      std::unique_lock guard(queue.lock);
      queue.ready.wait(guard, [&] { return !queue.requests.empty(); });
      request = std::move(queue.requests.front());
      queue.requests.pop_front();
    }
    const auto started = std::chrono::steady_clock::now();
    auto result = std::make_shared<EffectPreread>();
    result->group = read_effect_group(*request.fs, request.path);
    EffectResourcePreread* preread;
    {
      std::lock_guard guard(g_preread_lock);
      preread = g_preread;
    }
    if (preread) result->resources = preread_effect_resources(*preread, *request.fs, result->group);
    if (fx_warm_log_enabled()) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      std::fputs(fmt::format("fx warm {}: read in {:.1f} ms\n", request.path, ms).c_str(), stdout);
      std::fflush(stdout);
    }
    {
      auto& t = table();
      std::lock_guard guard(t.lock);
      t.entries.insert_or_assign(std::pair<const AssetFs*, std::string>{request.fs.get(), request.path},
                                 Entry{request.fs, std::move(result)});
    }
    // The request's strong reference to the file system goes here, outside the table lock.
  }
}

// The sending end, or the error that took its place when the thread could not start.
std::expected<Queue*, std::string>& start_effects_loader() {
  static std::expected<Queue*, std::string> sender = []() -> std::expected<Queue*, std::string> {
    auto* queue = new Queue;  // the thread runs for the rest of the process
    try {
      base::spawn_named("effects loader", [queue] { run_effects_loader(*queue); }).detach();
    } catch (const std::system_error& e) {
      delete queue;
      return std::unexpected(fmt::format("start effects loader: {}", e.what()));
    }
    return queue;
  }();
  return sender;
}

}  // namespace

bool fx_warm_log_enabled() {
  static const bool on = base::env_switch("ZARVOK_FX_WARM_LOG").present;
  return on;
}

bool set_effect_resource_preread(EffectResourcePreread preread) {
  std::lock_guard guard(g_preread_lock);
  if (g_preread) return false;
  g_preread = new EffectResourcePreread(std::move(preread));
  return true;
}

formats::BxmlNode read_effect_group(AssetFs& fs, std::string_view path) {
  auto bytes = read_file(fs, normalize_path(path));
  if (!bytes) return {};
  auto doc = formats::read_bxml(*bytes);
  if (!doc) return {};
  if (doc->name == "FxGroup") return std::move(*doc);
  for (auto& c : doc->children)
    if (c.name == "FxGroup") return std::move(c);
  return {};
}

std::expected<std::optional<SharedEffectPreread>, std::string> preread_effect_group(const std::shared_ptr<AssetFs>& fs,
                                                                                    std::string_view path) {
  {
    auto& t = table();
    std::lock_guard guard(t.lock);
    std::erase_if(t.entries, [](const auto& kv) { return kv.second.fs.expired(); });
    auto it = t.entries.find(std::pair<const AssetFs*, std::string>{fs.get(), std::string(path)});
    if (it != t.entries.end()) {
      if (it->second.result) return std::optional<SharedEffectPreread>(it->second.result);
      return std::optional<SharedEffectPreread>();
    }
    t.entries.emplace(std::pair<const AssetFs*, std::string>{fs.get(), std::string(path)}, Entry{fs, nullptr});
  }
  if (fx_warm_log_enabled()) {
    std::fputs(fmt::format("fx warm {}: asked\n", path).c_str(), stdout);
    std::fflush(stdout);
  }
  auto& sender = start_effects_loader();
  if (!sender) return std::unexpected(sender.error());
  {
    std::lock_guard guard((*sender)->lock);
    (*sender)->requests.push_back(Request{fs, std::string(path)});
  }
  (*sender)->ready.notify_one();
  return std::optional<SharedEffectPreread>();
}

}  // namespace zarvok::fs
