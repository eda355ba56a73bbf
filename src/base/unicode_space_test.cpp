#include "base/unicode_space.hpp"

#include <gtest/gtest.h>

namespace zarvok::base {
namespace {

TEST(UnicodeSpaceTest, TrimsUnicodeBlanksOnly) {
  EXPECT_EQ(trim_unicode_space("\xE2\x80\xA8\xC2\x85 x y\t\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"
                               "x"),
            "\xE2\x80\x8B"
            "x");                                       // zero-width space is not white space
  EXPECT_EQ(trim_unicode_space_end("x\xC2"), "x\xC2");  // a broken byte at the end is kept
  EXPECT_EQ(trim_unicode_space_end("\xC2\xA0"), "");
  EXPECT_EQ(trim_unicode_space("\xA0x\xA0"), "x");  // a stray byte reads as Latin-1: here a no-break space
  EXPECT_TRUE(starts_with_unicode_space("\xE1\x9A\x80x"));
  EXPECT_TRUE(ends_with_unicode_space("x\xE2\x80\x8A"));
  EXPECT_FALSE(ends_with_unicode_space("x\xE2\x80\x8B"));
  EXPECT_FALSE(starts_with_unicode_space(""));
}

}  // namespace
}  // namespace zarvok::base
