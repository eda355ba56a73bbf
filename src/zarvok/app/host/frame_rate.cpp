#include "zarvok/app/host/frame_rate.hpp"

#include <time.h>

#include <cerrno>

#include "engine/profiler.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zarvok::app {

using std::chrono::nanoseconds;

const LimiterClock& system_limiter_clock() {
  static const LimiterClock clock{
      [] { return std::chrono::steady_clock::now(); },
      [](nanoseconds d) {
        timespec ts{static_cast<time_t>(d.count() / 1'000'000'000), static_cast<long>(d.count() % 1'000'000'000)};
        // A signal cuts the sleep short; the spin that follows still ends at the deadline.
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
        }
      },
      [] {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
      }};
  return clock;
}

nanoseconds frame_period(std::uint32_t limit) {
  if (limit == 0) return nanoseconds(0);
  std::uint64_t l = limit;
  return nanoseconds((2'000'000'000ULL + l) / (2 * l));
}

void pace_frame(FrameDeadline& deadline, std::uint32_t limit, const LimiterClock& clock) {
  if (limit == 0) {
    deadline.at.reset();
    return;
  }
  const nanoseconds period = frame_period(limit);
  const LimiterInstant now = clock.now();
  const LimiterInstant d = deadline.at.value_or(now);
  if (d > now) {
    const nanoseconds remaining = d - now;
    constexpr nanoseconds kSpin = std::chrono::milliseconds(1);
    if (remaining > kSpin) clock.sleep(remaining - kSpin);
    while (clock.now() < d) clock.pause();
  }
  const LimiterInstant now2 = clock.now();
  deadline.at = now2 <= d + period ? d + period : now2 + period;
}

void run_frame_rate_limiter(const BootOptions& boot, NativeSlot& native, FrameDeadline& deadline,
                            const LimiterClock& clock) {
  engine::profile_mark("u:last");
  engine::profile_mark("j:pos");
  // A fixed-length test run goes as fast as it can.
  if (!(boot.frames.has_value() && !boot.real_time)) {
    const std::uint32_t limit = borrow_native(native).frame_rate.limit;
    pace_frame(deadline, limit, clock);
  }
  engine::profile_mark("j:limite");
}

void limit_frame_rate(engine::Res<BootOptions> boot, engine::NonSendMut<NativeSlot> native,
                      engine::Local<FrameDeadline> deadline) {
  run_frame_rate_limiter(*boot, *native, *deadline, system_limiter_clock());
}

}  // namespace zarvok::app
