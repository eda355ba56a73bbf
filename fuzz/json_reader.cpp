// Arbitrary bytes into the Json reader, with and without repeated keys refused. Whatever reads must write,
// read back equal (compact and ASCII-only forms) and copy equal; errors must point inside the input. The
// reader's own quick path and RapidJSON's reader must agree, to the tree or to the error.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"
#include "base/json_internal.hpp"

using zarvok::base::Json;
using zarvok::base::json_parse;
using zarvok::base::json_write;
using zarvok::base::JsonReadOptions;
using zarvok::base::JsonWriteOptions;

namespace {

void check_round_trip(const Json& value) {
  for (bool ascii : {false, true}) {
    JsonWriteOptions options;
    options.ensure_ascii = ascii;
    const std::string text = json_write(value, options);
    auto again = json_parse(text, JsonReadOptions{.refuse_duplicate_keys = true});
    if (!again || !(*again == value) || json_write(*again, options) != text) std::abort();
  }
  const Json copy = value;
  if (!(copy == value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto lenient = json_parse(input);
  auto strict = json_parse(input, JsonReadOptions{.refuse_duplicate_keys = true});
  for (const auto* result : {&lenient, &strict}) {
    if (!*result && ((*result).error().offset > size || (*result).error().line == 0 || (*result).error().column == 0))
      std::abort();
  }
  // Refusing repeated keys can only turn a success into an error, never the reverse, and never changes a value.
  if (strict && (!lenient || !(*strict == *lenient))) std::abort();
  for (const auto* result : {&lenient, &strict}) {
    const JsonReadOptions options{.refuse_duplicate_keys = result == &strict};
    const auto slow = zarvok::base::json_internal::parse_with_rapidjson(input, options);
    if (result->has_value() != slow.has_value()) std::abort();
    if (slow ? !(**result == *slow) : !(result->error() == slow.error())) std::abort();
  }
  if (lenient) check_round_trip(*lenient);
  return 0;
}
