// Binary XML from hostile bytes: parse, walk, copy and free the tree.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zarvok/formats/bxml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = zarvok::formats::read_bxml({data, size});
  if (!doc) return 0;
  const zarvok::formats::BxmlDocument copy = *doc;
  *doc = zarvok::formats::BxmlDocument{};
  std::size_t seen = 0;
  std::vector<const zarvok::formats::BxmlNode*> stack{&copy.root()};
  while (!stack.empty()) {
    const auto* n = stack.back();
    stack.pop_back();
    seen += n->name().size() + n->text().size() + n->attributes().size();
    for (const auto& a : n->attributes())
      seen += a.name().size() + a.value().text().size() + a.value().numbers().size();
    for (const auto& c : n->children()) stack.push_back(&c);
  }
  return seen == SIZE_MAX ? 1 : 0;
}
