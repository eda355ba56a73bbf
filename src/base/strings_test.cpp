#include "base/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace zarvok::base {
namespace {

TEST(Strings, TrimAsciiKeepsInnerAndNonAsciiSpace) {
  struct Case {
    std::string_view in, both, start, end;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n\v\f", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
      {std::string_view("\0 x", 3), std::string_view("\0 x", 3), std::string_view("\0 x", 3),
       std::string_view("\0 x", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ascii(c.in), c.both);
    EXPECT_EQ(trim_ascii_start(c.in), c.start);
    EXPECT_EQ(trim_ascii_end(c.in), c.end);
  }
}

TEST(Strings, AsciiCaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("AbC-Z@[\xc3\x89]"), "abc-z@[\xc3\x89]");
  EXPECT_TRUE(ascii_iequals("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(ascii_iequals("\xc3\x89", "\xc3\xa9"));
  EXPECT_FALSE(ascii_iequals("ab", "abc"));
}

TEST(Strings, SplitKeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split("", ','), V{""});
  EXPECT_EQ(split("a", ','), V{"a"});
  EXPECT_EQ(split("a,,b,", ','), (V{"a", "", "b", ""}));
  EXPECT_EQ(split(",", ','), (V{"", ""}));
}

TEST(Strings, ParseUintIsStrict) {
  struct Case {
    std::string_view text;
    std::optional<std::uint8_t> u8;
    std::optional<std::uint64_t> u64;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"007", 7, 7},
      {"255", 255, 255},
      {"256", std::nullopt, 256},
      {"18446744073709551615", std::nullopt, 18446744073709551615ull},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"\xd9\xa1", std::nullopt, std::nullopt},  // ARABIC-INDIC DIGIT ONE
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_uint<std::uint8_t>(c.text), c.u8) << c.text;
    EXPECT_EQ(parse_uint<std::uint64_t>(c.text), c.u64) << c.text;
  }
}

}  // namespace
}  // namespace zarvok::base
