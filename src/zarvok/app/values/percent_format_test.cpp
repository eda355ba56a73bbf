#include "zarvok/app/values/percent_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvok::app {
namespace {

std::string run(bool values_form, std::string_view format, std::vector<std::string> args) {
  auto r = values_form ? py_percent_format_values(format, args) : py_percent_format(format, args);
  if (r) return "ok:" + *r;
  return (r.error().kind == ValuesError::Kind::Format ? "err:" : "not a format error:") + r.error().message;
}

TEST(PercentFormat, FormatsAndReportsTheFirstProblem) {
  struct Case {
    const char* format;
    std::vector<std::string> args;
    std::string plain;   // py_percent_format
    std::string values;  // py_percent_format_values
  };
  const std::string too_few = "err:not enough arguments for format string";
  const std::string too_many = "err:not all arguments converted during string formatting";
  const std::vector<Case> cases = {
      {"#c4af2ec%s#n", {"Ana"}, "ok:#c4af2ecAna#n", "ok:#c4af2ecAna#n"},
      {"#p(%s) %%s", {"flag"}, "ok:#p(flag) %s", "ok:#p(flag) %s"},
      {"sem diretiva", {}, "ok:sem diretiva", "ok:sem diretiva"},
      {"sem diretiva", {"x"}, too_many, too_many},
      {"%s e %s", {"a"}, too_few, too_few},
      {"%s%%", {"100"}, "ok:100%", "ok:100%"},
      {"%s", {"%s"}, "ok:%s", "ok:%s"},
      {"x%", {}, R"(err:unsupported format directive in "x%")", R"(err:unsupported format in "x%")"},
      {"%s %", {"a"}, R"(err:unsupported format directive in "%s %")", R"(err:unsupported format in "%s %")"},
      {"%d", {"1"}, R"(err:unsupported format directive in "%d")", R"(err:unsupported format in "%d")"},
      {"%5s", {"1"}, R"(err:unsupported format directive in "%5s")", R"(err:unsupported format in "%5s")"},
      {"%(k)s", {"1"}, R"(err:unsupported format directive in "%(k)s")", R"(err:unsupported format in "%(k)s")"},
      // Problems are met left to right: a missing argument before a bad directive.
      {"%s %d", {}, too_few, too_few},
      // Escapes of the quoted template.
      {"a\"b\\c\t\r\n%q",
       {},
       R"(err:unsupported format directive in "a\"b\\c\t\r\n%q")",
       R"(err:unsupported format in "a\"b\\c\t\r\n%q")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(false, c.format, c.args), c.plain) << c.format;
    EXPECT_EQ(run(true, c.format, c.args), c.values) << c.format;
  }
  // NUL and other unprintable characters in the quoted template.
  const std::string_view with_nul("\x01%\0\xC2\xA0\xC3\xA9", 7);
  EXPECT_EQ(run(false, with_nul, {}), "err:unsupported format directive in \"\\u{1}%\\0\\u{a0}\xC3\xA9\"");
}

TEST(PercentFormat, FormattedTwiceForTheFlagPrefix) {
  auto once = py_percent_format_values("#p(%s) %%s", std::vector<std::string>{"flag"});
  ASSERT_TRUE(once);
  auto twice = py_percent_format_values(*once, std::vector<std::string>{"hello"});
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, "#p(flag) hello");
}

}  // namespace
}  // namespace zarvok::app
