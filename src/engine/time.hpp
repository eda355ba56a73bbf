// Time: the app clock (what frames see as dt and elapsed time) and a real-time clock beside it.
//
// The app clock follows the real clock, except in fixed-step mode (test runs), where every frame advances it by
// exactly one step, 16,666,667 ns unless set otherwise, whatever the wall clock did.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/app.hpp"

namespace zarvok::engine {

inline constexpr std::uint64_t kFixedFrameNanos = 16'666'667;

inline const SystemSet TimeSystems{"time update"};

struct Time {
  std::uint64_t delta_ns = 0;
  std::uint64_t elapsed_ns = 0;
  float delta_secs() const { return static_cast<float>(delta_ns) / 1e9f; }
  float elapsed_secs() const { return static_cast<float>(static_cast<double>(elapsed_ns) / 1e9); }
  double elapsed_secs_f64() const { return static_cast<double>(elapsed_ns) / 1e9; }
};

// The monotonic clock since the app started.
struct RealTime {
  std::chrono::steady_clock::time_point startup = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> last_update;
  std::uint64_t delta_ns = 0;
  std::uint64_t elapsed_ns = 0;
  double elapsed_secs_f64() const { return static_cast<double>(elapsed_ns) / 1e9; }
  // Seconds since startup, read from the clock now (not at the last update).
  double now_secs() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - startup).count(); }
};

struct TimeUpdateStrategy {
  bool fixed_step = false;
  std::uint64_t step_ns = kFixedFrameNanos;
};

// Advances RealTime from the clock and Time by the real delta or the fixed step.
void update_time(RealTime& real, Time& time, const TimeUpdateStrategy& strategy,
                 std::chrono::steady_clock::time_point now);

// Inserts Time, RealTime and TimeUpdateStrategy (kept when already there) and updates them in First.
class TimePlugin final : public Plugin {
 public:
  std::string name() const override { return "time"; }
  void build(App& app) override;
};

}  // namespace zarvok::engine
