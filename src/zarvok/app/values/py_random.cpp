#include "zarvok/app/values/py_random.hpp"

namespace zarvok::app {
namespace {

constexpr std::uint64_t kN = PyRandom::kStateWords;
constexpr std::uint64_t kM = 397;

void init_genrand(PyRandom& rng, std::uint32_t s) {
  rng.state[0] = s;
  for (std::uint64_t i = 1; i < kN; ++i) {
    const std::uint32_t prev = rng.state[i - 1];
    rng.state[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
  }
  rng.index = kN;
}

void init_by_array(PyRandom& rng, const std::uint32_t* key, std::uint64_t key_length) {
  init_genrand(rng, 19650218u);
  auto& mt = rng.state;
  std::uint64_t i = 1;
  std::uint64_t j = 0;
  for (std::uint64_t k = (kN > key_length ? kN : key_length); k != 0; --k) {
    const std::uint32_t prev = mt[i - 1];
    mt[i] = (mt[i] ^ ((prev ^ (prev >> 30)) * 1664525u)) + key[j] + static_cast<std::uint32_t>(j);
    ++i;
    ++j;
    if (i >= kN) {
      mt[0] = mt[kN - 1];
      i = 1;
    }
    if (j >= key_length) j = 0;
  }
  for (std::uint64_t k = kN - 1; k != 0; --k) {
    const std::uint32_t prev = mt[i - 1];
    mt[i] = (mt[i] ^ ((prev ^ (prev >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
    ++i;
    if (i >= kN) {
      mt[0] = mt[kN - 1];
      i = 1;
    }
  }
  mt[0] = 0x80000000u;  // the most significant bit is non-zero: the state is never all zero
}

void regenerate(PyRandom& rng) {
  constexpr std::uint32_t kUpper = 0x80000000u;
  constexpr std::uint32_t kLower = 0x7FFFFFFFu;
  constexpr std::uint32_t kMatrixA = 0x9908B0DFu;
  auto& mt = rng.state;
  for (std::uint64_t k = 0; k < kN; ++k) {
    const std::uint32_t y = (mt[k] & kUpper) | (mt[(k + 1) % kN] & kLower);
    mt[k] = mt[(k + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
  }
  rng.index = 0;
}

}  // namespace

PyRandom mt_seed(std::int64_t seed) {
  // |seed| as unsigned: the most negative seed gives 2^63.
  const std::uint64_t n = seed < 0 ? 0 - static_cast<std::uint64_t>(seed) : static_cast<std::uint64_t>(seed);
  const std::uint32_t key[2] = {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n >> 32)};
  PyRandom rng;
  init_by_array(rng, key, key[1] != 0 ? 2 : 1);
  rng.index = kN;
  return rng;
}

std::uint32_t mt_next_u32(PyRandom& rng) {
  if (rng.index >= kN) regenerate(rng);
  std::uint32_t y = rng.state[rng.index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

double mt_random_unit(PyRandom& rng) {
  const std::uint32_t a = mt_next_u32(rng) >> 5;
  const std::uint32_t b = mt_next_u32(rng) >> 6;
  return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) * (1.0 / 9007199254740992.0);
}

}  // namespace zarvok::app
