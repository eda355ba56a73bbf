#include "zarvok/app/host/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvok::app {
namespace {

using Keys = std::vector<std::string>;

TEST(IniParse, ByteOrderMarksAndLineEndings) {
  const IniDocument doc = ini_parse("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[a]\r\nx = 1\r\ny = 2\rz\n");
  EXPECT_FALSE(doc.malformed);
  EXPECT_EQ(ini_get(doc, "a", "x"), "1");
  // A carriage return that does not end a line stays in it (and is white space at the end of a value).
  EXPECT_EQ(ini_get(doc, "a", "y"), "2\rz");
}

TEST(IniParse, SectionsReopenAndKeepFirstAssignmentOrder) {
  const IniDocument doc = ini_parse("[a]\nx = 1\n[b]\nq=0\n[a]\ny = 2\nx = 3\n");
  const IniSection& a = doc.sections.at("a");
  EXPECT_EQ(a.key_order, (Keys{"x", "y"}));
  EXPECT_EQ(ini_get(doc, "a", "x"), "3");
  EXPECT_EQ(ini_get(doc, "a", "y"), "2");
}

TEST(IniParse, ContinuationLines) {
  const IniDocument doc = ini_parse("[s]\nx = 1\n\n  more\n\t  # note  \ny = 2\n");
  EXPECT_EQ(ini_get(doc, "s", "x"), "1\nmore\n# note");
  EXPECT_EQ(ini_get(doc, "s", "y"), "2");
  EXPECT_FALSE(doc.malformed);
}

TEST(IniParse, ValueRules) {
  struct Case {
    std::string line;
    std::string key;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"key = value ; note", "key", "value"},
      {"key = a;b", "key", "a;b"},
      {"key = ;x", "key", ";x"},
      {"key = ;x ", "key", ""},
      {"key = \"\"", "key", ""},
      {"key = \" \"", "key", "\" \""},
      {"a=b=c", "a", "b=c"},
      {"url: x=y", "url", "x=y"},
      {"Mixed Case Key\t=  v  ", "Mixed Case Key", "v"},
      {"k =\xC2\xA0v\xE3\x80\x80", "k", "v"},  // no-break space and ideographic space are trimmed
      {"k = v\xC2\xA0;c", "k", "v"},           // a Unicode blank before ";" starts a comment
      {"remark = 1", "remark", "1"},
      {"rem=1", "rem", "1"},
  };
  for (const Case& c : cases) {
    const IniDocument doc = ini_parse("[s]\n" + c.line + "\n");
    EXPECT_FALSE(doc.malformed) << c.line;
    EXPECT_EQ(ini_get_raw(doc, "s", c.key), c.value) << c.line;
  }
}

TEST(IniParse, CommentLines) {
  const IniDocument doc = ini_parse("# c\n; c\nREM c\nrem\nRem\tx = 1\n[s]\nk = 1\n;k = 2\nrEm k = 3\n");
  EXPECT_FALSE(doc.malformed);
  EXPECT_EQ(ini_get(doc, "s", "k"), "1");
}

TEST(IniParse, MalformedLines) {
  // A key line before any header ends the parse: nothing of the later sections is read.
  IniDocument doc = ini_parse("x = 1\n[a]\ny = 2\n");
  EXPECT_TRUE(doc.malformed);
  EXPECT_TRUE(doc.sections.empty());
  EXPECT_EQ(ini_get_int(doc, "a", "y"), std::nullopt);

  // A line without delimiter inside a section: later lines are read, but integers are refused everywhere.
  doc = ini_parse("[a]\nno delimiter\nq = 5\n=7\n[]\n[open\n");
  EXPECT_TRUE(doc.malformed);
  EXPECT_EQ(ini_get(doc, "a", "q"), "5");
  EXPECT_EQ(ini_get_int(doc, "a", "q"), std::nullopt);
  EXPECT_EQ(doc.sections.size(), 1u);
}

TEST(IniParse, IndentedLineWithoutKeyIsMalformed) {
  const IniDocument doc = ini_parse("[s]\n  # indented\nk = 1\n");
  EXPECT_TRUE(doc.malformed);
  EXPECT_EQ(ini_get(doc, "s", "k"), "1");
}

TEST(IniParse, HeaderNameIsExactAndCaseSensitive) {
  const IniDocument doc = ini_parse("[Graphic] trailing\nk = 1\n[ spaced ]\nj = 2\n");
  EXPECT_EQ(ini_get(doc, "Graphic", "k"), "1");
  EXPECT_EQ(ini_get(doc, "graphic", "k"), std::nullopt);
  EXPECT_EQ(ini_get(doc, " spaced ", "j"), "2");
}

TEST(IniLookup, DefaultFallbackOnlyForExistingSections) {
  const IniDocument doc = ini_parse("[DEFAULT]\nq = 5\n[s]\nk = 1\n");
  EXPECT_EQ(ini_get_int(doc, "s", "q"), 5);
  EXPECT_EQ(ini_get_int(doc, "missing", "q"), std::nullopt);
  EXPECT_EQ(ini_get_int(doc, "DEFAULT", "q"), 5);
}

TEST(IniLookup, ReferenceExpansion) {
  const IniDocument doc = ini_parse(
      "[DEFAULT]\nroot = /games\n[s]\na = %(b)s\nb = %(a)s\np = 100%%\nq = %(n)s 100%%\nn = 7\n"
      "path = %(root)s/zarvok\nbad = %(n)x\nend = %(n)s %\nother = %(n)s %d\nmissing = %(nothing)s\n"
      "deep = %(d1)s\nd1 = %(d2)s\nd2 = %(d3)s\nd3 = done\n");
  EXPECT_EQ(ini_get(doc, "s", "a"), std::nullopt);  // a loop never settles
  EXPECT_EQ(ini_get(doc, "s", "p"), "100%%");       // no reference: stored text as is
  EXPECT_EQ(ini_get(doc, "s", "q"), "7 100%");
  EXPECT_EQ(ini_get(doc, "s", "path"), "/games/zarvok");
  EXPECT_EQ(ini_get(doc, "s", "bad"), std::nullopt);
  EXPECT_EQ(ini_get(doc, "s", "end"), std::nullopt);
  EXPECT_EQ(ini_get(doc, "s", "other"), std::nullopt);
  EXPECT_EQ(ini_get(doc, "s", "missing"), std::nullopt);
  EXPECT_EQ(ini_get(doc, "s", "deep"), "done");
  EXPECT_EQ(ini_get_raw(doc, "s", "q"), "%(n)s 100%%");
}

TEST(IniLookup, SelfMultiplyingReferenceYieldsNothingWithoutBlowingUp) {
  // Every pass multiplies the text by eight: ten passes would need tens of gigabytes.
  const IniDocument doc = ini_parse(
      "[s]\nx = ab%(x)s%(x)s%(x)s%(x)s%(x)s%(x)s%(x)s%(x)s\ny = %(z)s%(z)s\nz = " + std::string(100000, 'z') + "\n");
  EXPECT_EQ(ini_get(doc, "s", "x"), std::nullopt);
  EXPECT_EQ(ini_get(doc, "s", "y"), std::string(200000, 'z'));
}

TEST(IniLookup, Integers) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  const std::vector<Case> cases = {
      {" -12 ", -12},
      {"+7", 7},
      {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775807", -9223372036854775807},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // a non-ASCII digit
  };
  for (const Case& c : cases) {
    const IniDocument doc = ini_parse("[s]\nk = \"x\"\n");
    IniDocument edited = doc;
    edited.sections["s"].values["k"] = c.text;
    EXPECT_EQ(ini_get_int(edited, "s", "k"), c.value) << c.text;
  }
}

}  // namespace
}  // namespace zarvok::app
