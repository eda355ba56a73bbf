// The script-compatible random generator: MT19937 seeded from an integer the way the script runtime seeds it,
// with unit draws made by the reference 53-bit method. The same seed repeats the runtime's sequence of
// random() draws, so a replay world seeded with a fixed value repeats its random choices.
#pragma once

#include <array>
#include <cstdint>

namespace zarvok::app {

// Plain data: copying a generator copies its sequence.
struct PyRandom {
  static constexpr std::uint64_t kStateWords = 624;
  std::array<std::uint32_t, kStateWords> state{};
  std::uint64_t index = kStateWords;  // next word to temper; 624: regenerate first
};

// A fresh generator: the key is |seed| as 32-bit words (one word below 2^32, two from 2^32 on), fed to the
// reference init_by_array.
PyRandom mt_seed(std::int64_t seed);

// The next 32-bit output (reference genrand_int32).
std::uint32_t mt_next_u32(PyRandom& rng);

// One draw in [0, 1), a multiple of 2^-53; consumes two 32-bit outputs.
double mt_random_unit(PyRandom& rng);

}  // namespace zarvok::app
