// For tests: JSON values from the literal texts a test writes.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "base/json.hpp"

namespace zarvok::test_support {

// The value of a test's JSON text; a text that does not parse fails the test and gives null.
inline base::Json parse_json(std::string_view text) {
  auto json = base::json_parse(text);
  EXPECT_TRUE(json) << text;
  return json ? *json : base::Json();
}

}  // namespace zarvok::test_support
