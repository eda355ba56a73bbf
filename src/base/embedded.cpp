#include "base/embedded.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zarvok_embedded_table.h"

namespace zarvok::base {
namespace {

struct Store {
  std::mutex mutex;
  // Decompressed contents, made once per file and kept for the run (the spans handed out point into them).
  std::unordered_map<std::string_view, std::unique_ptr<std::vector<std::byte>>> unpacked;
};

Store& store() {
  static Store s;
  return s;
}

const zarvok_embedded_entry* find_entry(std::string_view name) {
  for (std::size_t i = 0; i < zarvok_embedded_count; ++i) {
    if (name == zarvok_embedded_table[i].name) return &zarvok_embedded_table[i];
  }
  return nullptr;
}

// The packer wrote the original length (8 bytes, little-endian) and then one zlib stream. The bytes are ours,
// built into the binary, so a mismatch means a broken build: it aborts loudly rather than hand out half a file.
std::unique_ptr<std::vector<std::byte>> unpack(const zarvok_embedded_entry& e) {
  const auto* p = e.begin;
  const std::size_t packed = static_cast<std::size_t>(e.end - e.begin);
  if (packed < 8) std::abort();
  std::uint64_t raw = 0;
  for (int i = 0; i < 8; ++i) raw |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  auto out = std::make_unique<std::vector<std::byte>>(raw);
  uLongf out_size = static_cast<uLongf>(raw);
  const int rc = uncompress(reinterpret_cast<Bytef*>(out->data()), &out_size, p + 8, static_cast<uLong>(packed - 8));
  if (rc != Z_OK || out_size != raw) std::abort();
  return out;
}

}  // namespace

EmbeddedFile embedded_file(std::string_view name) {
  const zarvok_embedded_entry* e = find_entry(name);
  if (e == nullptr) return {};
  Store& s = store();
  std::lock_guard lock(s.mutex);
  auto& slot = s.unpacked[std::string_view(e->name)];
  if (!slot) slot = unpack(*e);
  return {true, std::span<const std::byte>(slot->data(), slot->size())};
}

std::vector<std::string_view> embedded_names() {
  std::vector<std::string_view> names;
  names.reserve(zarvok_embedded_count);
  for (std::size_t i = 0; i < zarvok_embedded_count; ++i) names.emplace_back(zarvok_embedded_table[i].name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zarvok::base
