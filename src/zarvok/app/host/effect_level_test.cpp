#include "zarvok/app/host/effect_level.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/env.hpp"

namespace zarvok::app {
namespace {

class EffectLevel : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("NUMBER_OF_PROCESSORS"); }
};

TEST_F(EffectLevel, ProcessorCountDecides) {
  const std::vector<std::pair<std::string, std::uint8_t>> cases = {{"8", 4}, {"6", 4}, {"5", 3}, {"4", 3},
                                                                   {"3", 2}, {"0", 2}, {"+6", 4}};
  for (const auto& [count, level] : cases) {
    ::setenv("NUMBER_OF_PROCESSORS", count.c_str(), 1);
    EXPECT_EQ(effect_level(false, LightMode{}), level) << count;
    EXPECT_EQ(effect_level(true, LightMode{}), 0) << count;
  }
  for (const char* junk : {"eight", "", "-4", "4 ", "99999999999999999999999"}) {
    ::setenv("NUMBER_OF_PROCESSORS", junk, 1);
    EXPECT_GE(effect_processor_count(), 1u) << junk;  // the system's count
  }
}

TEST_F(EffectLevel, LightModeAndItsExceptions) {
  // The exception list is read once per process; this test owns its first read.
  ::setenv("ZARVOK_LEVE_SEM", "sombra, nivel ,,", 1);
  base::env_reset_cache_for_tests();
  EXPECT_EQ(light_mode_exceptions(), (std::vector<std::string>{"sombra", "nivel"}));
  ::setenv("NUMBER_OF_PROCESSORS", "8", 1);
  EXPECT_EQ(effect_level(false, LightMode{true}), 4);  // "nivel" is exempt from light mode
  EXPECT_EQ(effect_level(true, LightMode{true}), 0);
  ::unsetenv("ZARVOK_LEVE_SEM");
}

TEST(LightModeAtStart, ConfigKeys) {
  EXPECT_TRUE(light_mode_at_start(ini_parse("[graphic_setting]\nbeta_lite = 1\n")));
  EXPECT_TRUE(light_mode_at_start(ini_parse("[graphic_setting]\nbeta_lite = 0\nzarvok_desempenho = 1\n")));
  EXPECT_FALSE(light_mode_at_start(ini_parse("[graphic_setting]\nbeta_lite = 2\n")));
  EXPECT_FALSE(light_mode_at_start(ini_parse("")));
}

}  // namespace
}  // namespace zarvok::app
