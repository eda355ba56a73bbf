// Files under data/ compiled into the binary at build time (an assembler .incbin per file, zlib-compressed
// when the build says so), reachable by their path under data/, e.g. "protocol/catalog.json".
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace zarvok::base {

// The bytes of an embedded file, decompressed once on first use and kept for the run; an empty optional-like
// span with found == false when no such file was embedded. Thread-safe.
struct EmbeddedFile {
  bool found = false;
  std::span<const std::byte> bytes;
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};
EmbeddedFile embedded_file(std::string_view name);

// The names of every embedded file, sorted.
std::vector<std::string_view> embedded_names();

}  // namespace zarvok::base
