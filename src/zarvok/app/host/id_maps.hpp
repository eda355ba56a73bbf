// The script-compatible sets and dictionaries features keep when the order of their lists must be the one the
// script runtime produced: each instance fixes its key's hash and its value type over the shared table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zarvok/app/values/py_dict.hpp"

namespace zarvok::app {

// Key kinds: 64-bit ids and script long integers hash like the runtime's long integers, unsigned 32-bit keys as
// themselves, texts as byte strings, optional texts over their UTF-16 units (absent hashes to 0).
using IdSet = PySet<PyU64Key>;
using OptTextSet = PySet<PyOptTextKey>;
using U64TextListDict = PyDict<PyU64Key, std::vector<std::string>>;
using StrDict = PyDict<PyTextKey, std::string>;
template <class Field>
using StrFieldDict = PyDict<PyTextKey, Field>;
using StrU64Dict = PyDict<PyTextKey, std::uint64_t>;
using StrI32Dict = PyDict<PyTextKey, std::int32_t>;
using U32Dict = PyDict<PyU32Key, std::uint32_t>;
using U32PairDict = PyDict<PyU32Key, std::array<std::uint32_t, 2>>;
template <class Entry>
using LongListDict = PyDict<PyU64Key, std::vector<Entry>>;
using LongU64Dict = PyDict<PyU64Key, std::uint64_t>;

// Each adds the key (replacing the value of a present key; a set is unchanged) and grows by the runtime's rule.
inline void pydict_set_u64_list(U64TextListDict& d, std::uint64_t id, std::vector<std::string> texts) {
  d.insert(id, std::move(texts));
}
inline void pyset_add_entity_id(IdSet& s, std::uint64_t id) { s.add(id); }
inline void pyset_add_opt_text(OptTextSet& s, std::optional<std::string> text) { s.add(std::move(text)); }
inline void pyset_add_costume_id(IdSet& s, std::uint64_t id) { s.add(id); }
inline void pyset_add_guid(IdSet& s, std::uint64_t guid) { s.add(guid); }
inline void pydict_set_str(StrDict& d, std::string key, std::string value) {
  d.insert(std::move(key), std::move(value));
}
template <class Field>
void pydict_set_str_field(StrFieldDict<Field>& d, std::string key, Field value) {
  d.insert(std::move(key), std::move(value));
}
inline void pydict_set_str_u64(StrU64Dict& d, std::string key, std::uint64_t value) { d.insert(std::move(key), value); }
inline void pydict_set_str_i32(StrI32Dict& d, std::string key, std::int32_t value) { d.insert(std::move(key), value); }
inline void pydict_set_u32_u32(U32Dict& d, std::uint32_t key, std::uint32_t value) { d.insert(key, value); }
inline void pydict_set_u32_u32x2(U32PairDict& d, std::uint32_t key, std::array<std::uint32_t, 2> value) {
  d.insert(key, value);
}
template <class Entry>
void pydict_set_long_list(LongListDict<Entry>& d, std::uint64_t key, std::vector<Entry> words) {
  d.insert(key, std::move(words));
}
inline void pydict_set_long_u64(LongU64Dict& d, std::uint64_t key, std::uint64_t value) { d.insert(key, value); }

}  // namespace zarvok::app
