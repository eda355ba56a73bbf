// Arbitrary text as a launch manifest: it parses or fails with the "malformed" message, and never yields a
// loader outside a named file system.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zarvok/fs/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = zarvok::fs::parse_manifest(text, "velmo.xml", "/work %WORK_DIR%", "/docs");
  if (!m) {
    if (!m.error().text().starts_with("malformed velmo.xml: ")) std::abort();
    return 0;
  }
  for (const auto& [name, loaders] : m->filesystems) {
    if (name.empty() || loaders.empty()) std::abort();
    for (const auto& l : loaders)
      if (l.root.find('\\') != std::string::npos) std::abort();
  }
  return 0;
}
