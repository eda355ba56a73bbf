#include "engine/time.hpp"

namespace zarvok::engine {

void update_time(RealTime& real, Time& time, const TimeUpdateStrategy& strategy,
                 std::chrono::steady_clock::time_point now) {
  auto since = [](auto from, auto to) {
    auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return d > 0 ? static_cast<std::uint64_t>(d) : std::uint64_t{0};
  };
  real.delta_ns = real.last_update ? since(*real.last_update, now) : 0;
  real.elapsed_ns = since(real.startup, now);
  real.last_update = now;
  time.delta_ns = strategy.fixed_step ? strategy.step_ns : real.delta_ns;
  time.elapsed_ns += time.delta_ns;
}

void TimePlugin::build(App& app) {
  app.init_resource<Time>();
  app.init_resource<RealTime>();
  app.init_resource<TimeUpdateStrategy>();
  app.add_systems(First, system("update_time",
                                [](ResMut<RealTime> real, ResMut<Time> time, Res<TimeUpdateStrategy> strategy) {
                                  update_time(*real, *time, *strategy, std::chrono::steady_clock::now());
                                })
                             .in_set(TimeSystems)
                             .after(MessageUpdateSystems));
}

}  // namespace zarvok::engine
