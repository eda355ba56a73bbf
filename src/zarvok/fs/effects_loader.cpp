#include "zarvok/fs/effects_loader.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "base/env.hpp"
#include "base/sync.hpp"
#include "base/thread_name.hpp"

namespace zarvok::fs {

namespace {

struct Request {
  std::shared_ptr<AssetFs> fs;
  std::string path;
};

struct Entry {
  std::weak_ptr<AssetFs> fs;
  SharedEffectPreread result;  // null while pending
};

using Key = std::pair<const AssetFs*, std::string>;

// The pre-read effect groups, keyed by file-system identity and path.
using EffectPrereadTable = std::map<Key, Entry>;

std::any preread_effect_resources(const EffectResourcePreread& preread, AssetFs& fs, const formats::BxmlNode& group) {
  return preread(fs, group);
}

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// What the requesting side and the worker share: the queue (unbounded, taken in arrival order), the table of
// pre-read groups keyed by file-system identity and path, and the resource pre-read.
struct EffectsLoader::State {
  std::mutex queue_lock;
  std::condition_variable_any ready;
  std::deque<Request> requests;
  base::Guarded<EffectPrereadTable> table;
  base::Guarded<std::shared_ptr<const EffectResourcePreread>> preread;
};

EffectsLoader::EffectsLoader() : state_(std::make_shared<State>()) {}

EffectsLoader::~EffectsLoader() = default;

bool EffectsLoader::set_effect_resource_preread(EffectResourcePreread preread) {
  auto installed = state_->preread.lock();
  if (*installed) return false;
  *installed = std::make_shared<const EffectResourcePreread>(std::move(preread));
  return true;
}

std::expected<std::optional<SharedEffectPreread>, std::string> EffectsLoader::preread_effect_group(
    const std::shared_ptr<AssetFs>& fs, std::string_view path) {
  {
    auto table = state_->table.lock();
    std::erase_if(*table, [](const auto& kv) { return kv.second.fs.expired(); });
    auto it = table->find(Key{fs.get(), std::string(path)});
    if (it != table->end()) {
      if (it->second.result) return std::optional<SharedEffectPreread>(it->second.result);
      return std::optional<SharedEffectPreread>();
    }
    table->emplace(Key{fs.get(), std::string(path)}, Entry{fs, nullptr});
  }
  if (fx_warm_log_enabled()) print_line(fmt::format("fx warm {}: asked\n", path));
  start_effects_loader();
  if (start_error_) return std::unexpected(*start_error_);
  {
    std::lock_guard guard(state_->queue_lock);
    state_->requests.push_back(Request{fs, std::string(path)});
  }
  state_->ready.notify_one();
  return std::optional<SharedEffectPreread>();
}

void EffectsLoader::start_effects_loader() {
  std::call_once(start_once_, [this] {
    try {
      worker_ = base::spawn_worker("effects loader",
                                   [state = state_](std::stop_token stop) { run_effects_loader(*state, stop); });
    } catch (const std::system_error& e) {
      start_error_ = fmt::format("start effects loader: {}", e.what());
    }
  });
}

void EffectsLoader::run_effects_loader(State& state, const std::stop_token& stop) {
  for (;;) {
    Request request;
    {
      std::unique_lock guard(state.queue_lock);
      if (!state.ready.wait(guard, stop, [&] { return !state.requests.empty(); })) return;
      request = std::move(state.requests.front());
      state.requests.pop_front();
    }
    const auto started = std::chrono::steady_clock::now();
    auto result = std::make_shared<EffectPreread>();
    result->group = read_effect_group(*request.fs, request.path);
    const auto preread = *state.preread.lock();
    if (preread) result->resources = preread_effect_resources(*preread, *request.fs, result->group.root());
    if (fx_warm_log_enabled()) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      print_line(fmt::format("fx warm {}: read in {:.1f} ms\n", request.path, ms));
    }
    state.table.lock()->insert_or_assign(Key{request.fs.get(), request.path}, Entry{request.fs, std::move(result)});
    // The request's strong reference to the file system goes here, outside the table lock.
  }
}

bool fx_warm_log_enabled() { return base::env_switch("ZARVOK_FX_WARM_LOG").present; }

formats::BxmlDocument read_effect_group(AssetFs& fs, std::string_view path) {
  auto bytes = read_file(fs, normalize_path(path));
  if (!bytes) return {};
  auto doc = formats::read_bxml(*bytes);
  if (!doc) return {};
  if (doc->root().name() == "FxGroup") return std::move(*doc);
  for (const auto& c : doc->root().children())
    if (c.name() == "FxGroup") return doc->subtree(c);
  return {};
}

}  // namespace zarvok::fs
