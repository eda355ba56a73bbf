#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zarvok::base {
namespace {

const std::string R(kReplacementUtf8);

// Each case: the bytes, whether they are well-formed, and their lossy forms byte by byte and by maximal subpart.
struct Case {
  std::string in;
  bool valid;
  std::string each_byte;
  std::string maximal;
};

const Case kCases[] = {
    {"", true, "", ""},
    {"plain ascii text, long enough for words", true, "plain ascii text, long enough for words",
     "plain ascii text, long enough for words"},
    {"h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
     "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last scalar value
    {"\xC0\xAF", false, R + R, R + R},                                   // overlong '/'
    {"\xE0\x80\xAF", false, R + R + R, R + R + R},                       // overlong three-byte form
    {"\xF0\x8F\xBF\xBF", false, R + R + R + R, R + R + R + R},           // overlong four-byte form
    {"\xED\xA0\x80", false, R + R + R, R + R + R},                       // a surrogate
    {"\xF4\x90\x80\x80", false, R + R + R + R, R + R + R + R},           // above U+10FFFF
    {"\xF5\x80\x80\x80", false, R + R + R + R, R + R + R + R},           // lead byte past F4
    {"\xE2\x82", false, R + R, R},                                       // truncated at the end
    {"\xE2\x82x", false, R + R + "x", R + "x"},                          // truncated by an ASCII byte
    {"\xF0\x9F\x98z\xC3\xA9", false, R + R + R + "z\xC3\xA9", R + "z\xC3\xA9"},
    {std::string("a\x80") + "b", false, "a" + R + "b", "a" + R + "b"},  // stray continuation byte
    {"\xFF", false, R, R},
};

TEST(Utf8Test, ValidatesAndReplacesInvalidBytes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(utf8_valid(c.in), c.valid);
    EXPECT_EQ(utf8_lossy(c.in, Utf8Replace::each_byte), c.each_byte);
    EXPECT_EQ(utf8_lossy(c.in, Utf8Replace::maximal_subpart), c.maximal);
    EXPECT_TRUE(utf8_valid(utf8_lossy(c.in, Utf8Replace::each_byte)));
  }
}

TEST(Utf8Test, Utf8Validity) {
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
  for (const auto& [text, valid] : cases) EXPECT_EQ(utf8_valid(text), valid) << text;
}

TEST(Utf8Test, InvalidByteAfterLongAsciiRunIsFound) {
  std::string text(40, 'a');
  EXPECT_TRUE(utf8_valid(text));
  text[37] = '\x80';
  EXPECT_FALSE(utf8_valid(text));
  EXPECT_EQ(utf8_lossy(text, Utf8Replace::each_byte), std::string(37, 'a') + R + "aa");
}

TEST(Utf8Test, DecodeReportsValueAndLength) {
  struct Step {
    std::string in;
    char32_t value;
    std::size_t size;
    bool valid;
  };
  const Step steps[] = {
      {"A", U'A', 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xC1\xBF", kReplacementChar, 1, false},
      {"\xED\xBF\xBF", kReplacementChar, 1, false},
      {"\xF0\x9F\x98", kReplacementChar, 3, false},
      {"\xF0\x9F\x98.", kReplacementChar, 3, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::PrintToString(s.in));
    const Utf8Sequence got = utf8_decode(s.in, 0);
    EXPECT_EQ(got.value, s.value);
    EXPECT_EQ(got.size, s.size);
    EXPECT_EQ(got.valid, s.valid);
  }

  // utf8_next steps over invalid bytes one at a time.
  const std::string text = "\xF0\x9F\x98x\xC3\xA9";
  std::size_t pos = 0;
  std::u32string decoded;
  while (pos < text.size()) decoded += utf8_next(text, pos);
  EXPECT_EQ(decoded, U"\uFFFD\uFFFD\uFFFDx\u00E9");
}

TEST(Utf8Test, AppendEncodesEveryLengthBoundary) {
  const char32_t values[] = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  for (char32_t v : values) {
    std::string out;
    utf8_append(out, v);
    const Utf8Sequence back = utf8_decode(out, 0);
    EXPECT_TRUE(back.valid) << std::hex << static_cast<std::uint32_t>(v);
    EXPECT_EQ(back.value, v);
    EXPECT_EQ(back.size, out.size());
  }
}

TEST(Utf8Test, PrefixCountsScalarValuesNotBytes) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  EXPECT_EQ(utf8_prefix(text, 0), "");
  EXPECT_EQ(utf8_prefix(text, 2), "a\xC3\xA9");
  EXPECT_EQ(utf8_prefix(text, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_prefix(text, 5), text);
  EXPECT_EQ(utf8_prefix(text, 99), text);
}

}  // namespace
}  // namespace zarvok::base
