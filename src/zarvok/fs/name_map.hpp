// Name maps. Container indexes are keyed by untrusted names, so the hash is seeded per process.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zarvok::fs {

// A name with its hash worked out beforehand, so that a lookup under a lock only probes.
struct HashedName {
  std::string_view text;
  std::size_t hash = 0;
  friend bool operator==(const HashedName& a, std::string_view b) noexcept { return a.text == b; }
};

struct SeededHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept;
  std::size_t operator()(const HashedName& h) const noexcept { return h.hash; }
  HashedName hashed(std::string_view s) const noexcept { return HashedName{s, (*this)(s)}; }
};
template <class V>
using NameMap = std::unordered_map<std::string, V, SeededHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, SeededHash, std::equal_to<>>;

}  // namespace zarvok::fs
