// The frame-rate limiter: holds the game to the player's limit by delaying the end of every frame until its
// deadline. Deadlines follow one another one period apart; a frame that overruns by more than a period starts a
// new chain one period after its own end, so a hitch is never followed by a burst of unpaced frames. The wait
// sleeps until one millisecond before the deadline and spins the rest.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/system.hpp"
#include "zarvok/app/host/boot_options.hpp"
#include "zarvok/app/native/native.hpp"

namespace zarvok::app {

using LimiterInstant = std::chrono::steady_clock::time_point;

// The limiter's own state: the instant by which the current frame may end.
struct FrameDeadline {
  std::optional<LimiterInstant> at;
};

// The clock the limiter waits on; the system uses the monotonic clock, a high-resolution sleep and the
// processor's pause hint.
struct LimiterClock {
  std::function<LimiterInstant()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<void()> pause;
};
const LimiterClock& system_limiter_clock();

// One frame at `limit` frames per second: 1 s / limit, rounded to the nearest nanosecond.
std::chrono::nanoseconds frame_period(std::uint32_t limit);

// Waits for the deadline (when there is one and it lies ahead) and sets the next one. Limit 0 forgets the
// deadline and returns at once.
void pace_frame(FrameDeadline& deadline, std::uint32_t limit, const LimiterClock& clock);

// One run of the limiter on the given clock (the system's body).
void run_frame_rate_limiter(const BootOptions& boot, NativeSlot& native, FrameDeadline& deadline,
                            const LimiterClock& clock);

// The system (Last): marks "u:last" and "j:pos", paces the frame unless this is a fixed-length test run
// (`--frames` without `--real-time`), then marks "j:limite".
void limit_frame_rate(engine::Res<BootOptions> boot, engine::NonSendMut<NativeSlot> native,
                      engine::Local<FrameDeadline> deadline);

}  // namespace zarvok::app
