// Tree documents from hostile bytes, and the model path of every tree read.
#include <cstddef>
#include <cstdint>

#include "zarvok/formats/tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto trees = zarvok::formats::read_tree({data, size}, 1000.0f, -1000.0f);
  if (trees) {
    for (const auto& t : *trees) (void)zarvok::formats::tree_model_path(t.path);
  }
  (void)zarvok::formats::parse_tree_attributes({reinterpret_cast<const char*>(data), size});
  return 0;
}
