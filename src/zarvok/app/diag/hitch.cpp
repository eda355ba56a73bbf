#include "zarvok/app/diag/hitch.hpp"

#include <fmt/core.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/env.hpp"
#include "base/strings.hpp"
#include "base/sync.hpp"
#include "base/thread_name.hpp"
#include "zarvok/app/diag/testlog.hpp"

namespace zarvok::app {

namespace {

base::Guarded<std::optional<std::chrono::steady_clock::time_point>> g_render_wait_start;

std::atomic<std::uint64_t> g_hitch_serial{0};

struct OpenSpan {
  SpanStep step;
  std::chrono::steady_clock::time_point start;
};
thread_local std::vector<OpenSpan> t_open_spans;

struct ThreadTableLink {
  std::uint64_t serial;
  std::shared_ptr<void> table;
};
thread_local std::vector<ThreadTableLink> t_tables;

std::string this_thread_label() {
  std::string name = base::current_thread_name();
  if (!name.empty()) return name;
  const long tid = ::syscall(SYS_gettid);
  if (tid == ::getpid()) return "main";
  return fmt::format("ThreadId({})", tid);
}

void print_line(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void render_wait_start() { *g_render_wait_start.lock() = std::chrono::steady_clock::now(); }

void render_wait_stop() {
  const auto start = g_render_wait_start.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
  if (!start) return;
  const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - *start);
  const auto us = static_cast<std::uint64_t>(std::max<std::int64_t>(0, waited.count()));
  std::uint64_t seen = render_wait_us.load(std::memory_order_relaxed);
  while (seen < us && !render_wait_us.compare_exchange_weak(seen, us, std::memory_order_relaxed)) {
  }
}

std::optional<float> parse_hitch_threshold(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view text = base::trim_ascii(*value);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  float parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parsed;
}

void HitchFrameList::push(std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  if (frames_.size() == kLimit) frames_.pop_front();
  frames_.push_back(frame);
}

std::vector<std::uint64_t> HitchFrameList::drain() {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> out(frames_.begin(), frames_.end());
  frames_.clear();
  return out;
}

HitchFrameList& hitch_frame_list() {
  static HitchFrameList list;
  return list;
}

HitchCheck::HitchCheck(std::optional<float> threshold)
    : threshold_(threshold), serial_(g_hitch_serial.fetch_add(1, std::memory_order_relaxed)) {}

HitchCheck::~HitchCheck() = default;

void HitchCheck::record(std::uint64_t frame_count, std::uint32_t scene, float frame_ms, float main_ms, float system_ms,
                        std::uint64_t players) {
  current_frame.store(frame_count + 1, std::memory_order_relaxed);
  const float render_ms = static_cast<float>(render_wait_us.exchange(0, std::memory_order_relaxed)) / 1000.0f;
  const bool hitch = frame_ms > threshold_ms();  // NaN is no hitch

  if (!detail()) {
    if (!hitch) return;
    const std::string text = fmt::format(
        "hitch frame {} scene {}: {:.1f} ms (main {:.1f}, frame system {:.1f}, waited {:.1f}, render "
        "{:.1f}, players {})",
        frame_count, scene, frame_ms, main_ms, system_ms, frame_ms - main_ms, render_ms, players);
    if (lines_.fetch_add(1, std::memory_order_relaxed) <= 1999) print_line(text);
    record_kv_event("hitch_frame", text);
    return;
  }

  if (hitch) hitch_frame_list().push(frame_count);
  std::vector<std::string> breakdown;
  {
    std::lock_guard names(names_mutex_);
    std::lock_guard tables(tables_mutex_);
    for (const auto& table : tables_) {
      std::lock_guard lock(table->mutex);
      if (hitch) {
        std::vector<std::pair<float, std::uint32_t>> costly;
        for (std::uint32_t i = 0; i < table->ms.size(); ++i) {
          if (table->ms[i] >= 0.3f) costly.emplace_back(table->ms[i], i);
        }
        if (!costly.empty()) {
          std::sort(costly.begin(), costly.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
          });
          if (costly.size() > 12) costly.resize(12);
          std::string joined;
          for (const auto& [ms, index] : costly) {
            if (!joined.empty()) joined += ", ";
            joined += fmt::format("{} {:.1f}", index < step_names_.size() ? step_names_[index] : "?", ms);
          }
          breakdown.push_back(fmt::format("{}: {}", table->name, joined));
        }
      }
      std::fill(table->ms.begin(), table->ms.end(), 0.0f);
    }
  }
  if (!hitch) return;
  std::string joined;
  for (const auto& entry : breakdown) {
    if (!joined.empty()) joined += " | ";
    joined += entry;
  }
  print_line(fmt::format("hitch frame {} scene {}: {:.1f} ms (main {:.1f}, frame system {:.1f}, players {}) | {}",
                         frame_count, scene, frame_ms, main_ms, system_ms, players, joined));
}

SpanStep HitchCheck::new_span(std::string_view name, std::span<const SpanField> fields) {
  if (name == "check_conditions") return std::nullopt;
  std::string key(name);
  for (const auto& field : fields) {
    if (field.name != "name") continue;
    std::string_view value = field.value;
    if (!field.text && value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    key += ' ';
    key += value;
  }
  std::lock_guard lock(names_mutex_);
  auto [found, added] = step_index_.try_emplace(key, static_cast<std::uint32_t>(step_names_.size()));
  if (added) step_names_.push_back(std::move(key));
  return found->second;
}

void HitchCheck::enter(SpanStep step) { t_open_spans.push_back(OpenSpan{step, std::chrono::steady_clock::now()}); }

void HitchCheck::exit() {
  if (t_open_spans.empty()) return;
  const OpenSpan span = t_open_spans.back();
  t_open_spans.pop_back();
  if (!span.step) return;
  const float ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - span.start).count();
  auto table = table_for_this_thread();
  std::lock_guard lock(table->mutex);
  if (table->ms.size() <= *span.step) table->ms.resize(*span.step + 1, 0.0f);
  table->ms[*span.step] += ms;
}

std::shared_ptr<HitchCheck::ThreadStepTable> HitchCheck::table_for_this_thread() {
  for (const auto& link : t_tables) {
    if (link.serial == serial_) return std::static_pointer_cast<ThreadStepTable>(link.table);
  }
  auto table = std::make_shared<ThreadStepTable>();
  table->name = this_thread_label();
  {
    std::lock_guard lock(tables_mutex_);
    tables_.push_back(table);
  }
  t_tables.push_back(ThreadTableLink{serial_, table});
  return table;
}

HitchCheck& hitch_check() {
  static HitchCheck check(parse_hitch_threshold(base::env_text("ZARVOK_HITCH")));
  return check;
}

void record_hitch(std::uint64_t frame_count, std::uint32_t scene, float frame_ms, float main_ms, float system_ms,
                  std::uint64_t players) {
  hitch_check().record(frame_count, scene, frame_ms, main_ms, system_ms, players);
}

std::optional<SpanTimeLayer> hitch_layer_factory() {
  HitchCheck& check = hitch_check();
  if (!check.detail()) return std::nullopt;
  return SpanTimeLayer(check);
}

}  // namespace zarvok::app
