// Once per frame the game thread lets the test log describe the run: a "hitch" record for a frame of 0.15 s or
// more, and once per second of test-log time a status record ("s"), an "account" record when the logged-in
// account changed, and a new segment after a battle-royale scene or when the file has grown past 48 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zarvok/app/diag/testlog.hpp"

namespace zarvok::app {

// The local hero as the status record shows it.
struct FrameHeroState {
  double x = 0, y = 0, z = 0;
  double yaw = 0;
  std::int32_t upper_state = 0;
  // The lower-body state read from the hero's animator, when it has one and the read succeeds.
  std::optional<std::uint32_t> lower_state;
};

// What the status record reads from the runtime state, once per second.
struct FrameStatus {
  std::uint32_t scene_id = 0;
  // The server-call dispatcher's backlog.
  std::uint64_t dispatch_queue = 0;
  bool dispatch_held = false;
  std::uint64_t dispatch_work = 0;
  std::optional<std::uint32_t> rtt_ms;  // the lobby connection's round trip, none when unknown or busy
  std::optional<FrameHeroState> hero;   // the local hero's state, when Native holds one
  // The local hero's combat row: present when the registry has it, holding its "hp".
  std::optional<double> local_hp;
  std::optional<std::uint64_t> vehicle;  // the vehicle the hero is aboard
  double match_clock = 0;                // total time of the match clock, seconds
  bool spectating = false;
};

// The runtime side of the per-frame records; read only at second boundaries.
class FrameEventSource {
 public:
  virtual ~FrameEventSource() = default;
  virtual FrameStatus frame_status() const = 0;
  virtual LocalStateSnapshot local_state() const = 0;
};

inline constexpr double kTestLogHitchSeconds = 0.15;

// Called by `frame` once per frame on the main thread with the test-log time (seconds since the test log was
// created) and the phase label ("login", "connecting", "loading", "battle_royale", "training", "lobby",
// "logging_out" or "error").
void record_frame_events(const TestLog& log, double testlog_time, const FrameEventSource& native,
                         std::string_view phase);

}  // namespace zarvok::app
