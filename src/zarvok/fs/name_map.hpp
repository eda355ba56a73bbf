// Name maps. Container indexes are keyed by untrusted names, so the hash is seeded per process.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zarvok::fs {

struct SeededHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept;
};
template <class V>
using NameMap = std::unordered_map<std::string, V, SeededHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, SeededHash, std::equal_to<>>;

}  // namespace zarvok::fs
