// The script literal reader over arbitrary bytes: it must end without crashing, recursing past its depth
// limit or leaking, and whatever it accepts must be a value whose JSON text reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"
#include "zarvok/app/values/script_literal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zarvok::app::LiteralCursor cursor{text, 0, 0};
  auto value = zarvok::app::read_script_literal(cursor);
  if (cursor.depth != 0 || cursor.position > text.size()) std::abort();
  if (auto field = zarvok::app::parse_script_literal(text)) {
    const std::string json = zarvok::base::json_write(*field);
    auto back = zarvok::base::json_parse(json);
    if (!back || !(*back == *field)) std::abort();
  }
  return 0;
}
