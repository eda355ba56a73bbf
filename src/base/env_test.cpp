#include "base/env.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>
#include <vector>

namespace zarvok::base {
namespace {

constexpr const char* kName = "ZARVOK_ENV_TEST_SWITCH";

class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kName);
    env_reset_cache_for_tests();
  }
  void TearDown() override {
    unsetenv(kName);
    env_reset_cache_for_tests();
  }
};

struct Case {
  const char* value;  // nullptr: unset
  bool on;
  std::optional<double> number;
};

TEST_F(EnvTest, PresenceTurnsOnUnlessTheValueCarriesANumber) {
  const Case cases[] = {
      {nullptr, false, std::nullopt},  // unset
      {"", true, std::nullopt},        // present with the empty value
      {"1", true, 1.0},
      {"0", false, 0.0},
      {"0.0", false, 0.0},
      {"-0", false, 0.0},
      {" 2 ", true, 2.0},     // white space around a number is ignored
      {"\t0\n", false, 0.0},  // ... also for zero
      {"yes", true, std::nullopt},
      {"no", true, std::nullopt},  // words are presence, whatever they say
      {"-1", true, -1.0},
      {"+3", true, 3.0},
      {"2.5", true, 2.5},
      {".5", true, 0.5},
      {"1e3", true, 1000.0},
      {"0x10", true, std::nullopt},  // not decimal
      {"inf", true, std::nullopt},
      {"nan", true, std::nullopt},
      {"1 2", true, std::nullopt},  // the whole text must be the number
      {"1.", true, 1.0},
      {".", true, std::nullopt},
      {"1e", true, std::nullopt},
      {"1e999", true, std::nullopt},  // out of range: present, but no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("value \"") + c.value + "\"" : std::string("unset"));
    if (c.value) {
      setenv(kName, c.value, 1);
    } else {
      unsetenv(kName);
    }
    env_reset_cache_for_tests();
    EXPECT_EQ(env_on(kName), c.on);
    EXPECT_EQ(env_number(kName), c.number);
    EXPECT_EQ(env_switch(kName).present, c.value != nullptr);
    if (c.value) {
      EXPECT_EQ(env_text(kName), std::optional<std::string>(c.value));  // the text is kept as written
    } else {
      EXPECT_EQ(env_text(kName), std::nullopt);
    }
  }
}

TEST_F(EnvTest, ReadOnceAndCachedUntilReset) {
  setenv(kName, "1", 1);
  EXPECT_TRUE(env_on(kName));
  setenv(kName, "0", 1);
  EXPECT_TRUE(env_on(kName));  // the first reading stands for the run
  unsetenv(kName);
  EXPECT_EQ(env_text(kName), std::optional<std::string>("1"));
  env_reset_cache_for_tests();
  EXPECT_FALSE(env_on(kName));
  setenv(kName, "", 1);
  EXPECT_FALSE(env_on(kName));  // absence is cached too
}

TEST_F(EnvTest, ConcurrentFirstReadsShareOneEntry) {
  setenv(kName, "7", 1);
  std::vector<const EnvSwitch*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      // Other names are read at the same time, so the cache grows while this one is looked up.
      for (int j = 0; j < 50; ++j) env_switch("ZARVOK_ENV_TEST_OTHER_" + std::to_string(i * 100 + j));
      seen[i] = &env_switch(kName);
    });
  }
  for (auto& t : threads) t.join();
  for (const EnvSwitch* s : seen) {
    ASSERT_EQ(s, seen.front());
    EXPECT_EQ(s->number, 7.0);
  }
}

}  // namespace
}  // namespace zarvok::base
