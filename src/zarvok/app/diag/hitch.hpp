// The per-frame hitch check and the span timing of its detail mode.
//
// Default mode: a frame longer than 40 ms prints one line (the first 2000 of the process) and records a
// "hitch_frame" test-log event. With ZARVOK_HITCH holding a number, that number is the threshold and detail mode
// is on: every thread's time in every traced span is summed per frame, and a hitch prints each thread's costliest
// spans; the hitch's frame number also goes to the list the sampling profiler reads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarvok::app {

// Frame number of the frame being measured, for the sampler and the hitch watch thread (read without a lock).
inline std::atomic<std::uint64_t> current_frame{0};
// Longest render wait (microseconds) since the hitch check last took it.
inline std::atomic<std::uint64_t> render_wait_us{0};

// The frame meter's render-wait marks: start remembers now; stop raises render_wait_us to the time since.
void render_wait_start();
void render_wait_stop();

// The hitch threshold of a ZARVOK_HITCH value: the trimmed text as a decimal number, none otherwise.
std::optional<float> parse_hitch_threshold(std::optional<std::string_view> value);

// Frame numbers of detail-mode hitches, drained by the sampling profiler. Bounded: when nothing drains it,
// the oldest entries give way.
class HitchFrameList {
 public:
  static constexpr std::size_t kLimit = 4096;
  void push(std::uint64_t frame);
  std::vector<std::uint64_t> drain();

 private:
  std::mutex mutex_;
  std::deque<std::uint64_t> frames_;
};
HitchFrameList& hitch_frame_list();

// A field of a traced span; `text` is false when `value` is the debug form of another kind of value.
struct SpanField {
  std::string_view name;
  std::string_view value;
  bool text = true;
};

using SpanStep = std::optional<std::uint32_t>;

class HitchCheck {
 public:
  explicit HitchCheck(std::optional<float> threshold);
  ~HitchCheck();
  HitchCheck(const HitchCheck&) = delete;
  HitchCheck& operator=(const HitchCheck&) = delete;

  bool detail() const { return threshold_.has_value(); }
  float threshold_ms() const { return threshold_.value_or(40.0f); }

  void record(std::uint64_t frame_count, std::uint32_t scene, float frame_ms, float main_ms, float system_ms,
              std::uint64_t players);

  // Span timing (detail mode). A span's key is its name followed by " " and the value of each field called
  // "name"; equal keys share one step. "check_conditions" spans are never counted.
  SpanStep new_span(std::string_view name, std::span<const SpanField> fields);
  void enter(SpanStep step);
  void exit();

 private:
  struct ThreadStepTable {
    std::string name;
    std::mutex mutex;
    std::vector<float> ms;
  };
  std::shared_ptr<ThreadStepTable> table_for_this_thread();

  std::optional<float> threshold_;
  std::uint64_t serial_;
  std::atomic<std::uint32_t> lines_{0};
  // StepNameTable
  std::mutex names_mutex_;
  std::vector<std::string> step_names_;
  std::unordered_map<std::string, std::uint32_t> step_index_;
  // Every thread's table, in registration order.
  std::mutex tables_mutex_;
  std::vector<std::shared_ptr<ThreadStepTable>> tables_;
};

// The process's hitch check; its threshold comes from ZARVOK_HITCH, read on first use.
HitchCheck& hitch_check();

// Called once per frame by the out-of-frame step after it measured the frame.
void record_hitch(std::uint64_t frame_count, std::uint32_t scene, float frame_ms, float main_ms, float system_ms,
                  std::uint64_t players);

// The span-timing layer of the diagnostic trace: exists only in detail mode.
class SpanTimeLayer {
 public:
  explicit SpanTimeLayer(HitchCheck& check) : check_(&check) {}
  SpanStep span_time_on_new_span(std::string_view name, std::span<const SpanField> fields) {
    return check_->new_span(name, fields);
  }
  void span_time_on_enter(SpanStep step) { check_->enter(step); }
  void span_time_on_exit() { check_->exit(); }

 private:
  HitchCheck* check_;
};
std::optional<SpanTimeLayer> hitch_layer_factory();

// Enters a span for the lifetime of the scope.
class TimedSpan {
 public:
  TimedSpan(SpanTimeLayer* layer, SpanStep step) : layer_(layer) {
    if (layer_) layer_->span_time_on_enter(step);
  }
  ~TimedSpan() {
    if (layer_) layer_->span_time_on_exit();
  }
  TimedSpan(const TimedSpan&) = delete;
  TimedSpan& operator=(const TimedSpan&) = delete;

 private:
  SpanTimeLayer* layer_;
};

}  // namespace zarvok::app
