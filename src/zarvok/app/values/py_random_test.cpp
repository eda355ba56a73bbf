#include "zarvok/app/values/py_random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support.hpp"

namespace zarvok::app {
namespace {

// 1,000 draws per seed from the system Python's random(), each printed as the integer draw * 2^53.
std::vector<std::vector<std::uint64_t>> python_draws(const std::vector<std::int64_t>& seeds, int count) {
  std::string seed_list;
  for (std::int64_t s : seeds) seed_list += std::to_string(s) + ",";
  const std::string script = "import random\nfor s in [" + seed_list +
                             "]:\n random.seed(s)\n print(' '.join(str(int(random.random() * 2**53)) for _ in range(" +
                             std::to_string(count) + ")))\n";
  const std::string command = std::string(ZARVOK_SYSTEM_PYTHON) + " -c \"" + script + "\"";
  std::vector<std::vector<std::uint64_t>> out;
  std::istringstream lines(test_support::run_command(command).output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::uint64_t> draws;
    std::uint64_t v = 0;
    while (words >> v) draws.push_back(v);
    out.push_back(std::move(draws));
  }
  return out;
}

TEST(PyRandom, DrawsMatchPythonRandom) {
  const std::vector<std::int64_t> seeds = {0,
                                           5,
                                           -5,
                                           4294967295,
                                           4294967296,
                                           std::numeric_limits<std::int64_t>::max(),
                                           std::numeric_limits<std::int64_t>::min()};
  const int count = 1000;
  const auto expected = python_draws(seeds, count);
  ASSERT_EQ(expected.size(), seeds.size()) << "the system Python did not answer";
  for (std::size_t s = 0; s < seeds.size(); ++s) {
    ASSERT_EQ(expected[s].size(), static_cast<std::size_t>(count));
    PyRandom rng = mt_seed(seeds[s]);
    for (int i = 0; i < count; ++i) {
      const double u = mt_random_unit(rng);
      ASSERT_EQ(static_cast<std::uint64_t>(std::ldexp(u, 53)), expected[s][i]) << "seed " << seeds[s] << " draw " << i;
      ASSERT_LT(u, 1.0);
      ASSERT_EQ(std::ldexp(u, 53), std::floor(std::ldexp(u, 53)));  // a multiple of 2^-53
    }
  }
}

TEST(PyRandom, SeedingAndIndexRules) {
  PyRandom zero = mt_seed(0);
  EXPECT_EQ(zero.index, 624u);
  EXPECT_DOUBLE_EQ(mt_random_unit(zero), 0.8444218515250481);
  EXPECT_EQ(zero.index, 2u);

  PyRandom a = mt_seed(5);
  PyRandom b = mt_seed(-5);
  EXPECT_EQ(a.state, b.state);
  // 2^32 takes a two-word key: not the same state as 0 or 1.
  EXPECT_NE(mt_seed(4294967296).state, mt_seed(0).state);
  EXPECT_NE(mt_seed(4294967296).state, mt_seed(1).state);
}

TEST(PyRandom, DrawAcrossRegeneration) {
  PyRandom rng = mt_seed(42);
  PyRandom twin = rng;
  for (int i = 0; i < 311; ++i) mt_random_unit(rng);  // 622 outputs
  mt_next_u32(rng);
  ASSERT_EQ(rng.index, 623u);
  // The draw takes the last word, regenerates, and takes word 0 of the new vector.
  std::vector<std::uint32_t> outputs;
  for (int i = 0; i < 625; ++i) outputs.push_back(mt_next_u32(twin));
  const double u = mt_random_unit(rng);
  EXPECT_EQ(rng.index, 1u);
  const double expected = ((outputs[623] >> 5) * 67108864.0 + (outputs[624] >> 6)) / 9007199254740992.0;
  EXPECT_EQ(u, expected);
}

}  // namespace
}  // namespace zarvok::app
