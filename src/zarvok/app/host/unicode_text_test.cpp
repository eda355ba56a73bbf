#include "zarvok/app/host/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvok::app {
namespace {

TEST(UnicodeText, Utf8Validity) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"plain", true},
      {"a\xC3\xA7\xC3\xA3o \xE2\x80\xA8 \xF0\x9F\x8E\xAE", true},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short at the end
      {"\xE2\x82x", false},
      {"\x80", false},
      {std::string("nul\0ok", 6), true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(valid_utf8(text), valid) << text;
}

TEST(UnicodeText, TrimsUnicodeBlanksOnly) {
  EXPECT_EQ(trim("\xE2\x80\xA8\xC2\x85 x y\t\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");                         // zero-width space is not white space
  EXPECT_EQ(trim_end("x\xC2"), "x\xC2");  // a broken byte at the end is kept
  EXPECT_EQ(trim_end("\xC2\xA0"), "");
  EXPECT_TRUE(starts_with_space("\xE1\x9A\x80x"));
  EXPECT_TRUE(ends_with_space("x\xE2\x80\x8A"));
  EXPECT_FALSE(ends_with_space("x\xE2\x80\x8B"));
  EXPECT_FALSE(starts_with_space(""));
}

}  // namespace
}  // namespace zarvok::app
