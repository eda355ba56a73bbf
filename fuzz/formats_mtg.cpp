// Material groups from hostile bytes; the tail of the input also goes through the quality list scanner.
#include <cstddef>
#include <cstdint>

#include "zarvok/formats/mtg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zarvok::formats::read_material_group({data, size});
  const auto rows = zarvok::formats::parse_quality_list({reinterpret_cast<const char*>(data), size});
  (void)zarvok::formats::leading_int({reinterpret_cast<const char*>(data), size});
  for (const auto& r : rows) {
    if (r.entry_name.size() > size) __builtin_trap();
  }
  return 0;
}
