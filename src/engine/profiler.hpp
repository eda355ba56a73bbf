// The frame profiler: stage marks on timelines, laps, a step table of booked durations and a table of values.
//
// A label's family letter picks its timeline: "u:" labels (or exactly "u") share one process-wide update slot,
// "r:" labels (or exactly "r") one process-wide render slot, every other label the calling thread's own slot.
// A mark exchanges the current time into its slot and, when the label is longer than one character and the slot
// held an earlier time, books the interval under the label. One-character labels only restart their timeline.
// Everything is off (one cached test) unless ZARVOK_PERFIL is present in the environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvok::engine {

// ZARVOK_PERFIL present (any value, the empty one included); read once.
bool frame_profiler_on();
// Tests only: forces the switch on or off, or back to the environment's reading.
void frame_profiler_force_for_tests(int on);  // 1 on, 0 off, -1 environment

// Monotonic nanoseconds since a process-wide start instant (never 0).
std::uint64_t profile_clock_ns();

void profile_mark(std::string_view label);
// Like profile_mark, on the calling thread's separate lap slot.
void profile_lap(std::string_view label);
// Adds a duration to the label's total and counts one call (labels keep their first-use order).
void profile_add(std::string_view label, std::uint64_t ns);
// Sets a named value (appended on first use, overwritten later).
void profile_value(std::string_view label, std::uint64_t value);

struct ProfileStep {
  std::string label;
  std::uint64_t total_ns = 0;
  std::uint64_t calls = 0;
};
std::vector<ProfileStep> profile_steps();
std::vector<std::pair<std::string, std::uint64_t>> profile_values();
// Empties both tables and forgets every timeline's last mark (this thread's own slots included).
void profile_reset();

// The render hand-off's counters: the main world's wait for the render world and the extraction, in ns.
void add_render_waits(std::uint64_t wait_ns, std::uint64_t extract_ns);
// Takes both counters (each exchanged with 0): (wait, extraction).
std::pair<std::uint64_t, std::uint64_t> take_render_waits();

}  // namespace zarvok::engine
