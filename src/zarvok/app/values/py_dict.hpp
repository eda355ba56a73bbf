// The script-compatible dictionary and set.
//
// Features carried over from scripts still meet keys in the order the script runtime's dictionaries and sets
// handed them back. `PyDict` and `PySet` reproduce that runtime's table: its 32-bit hash per key kind, open
// addressing with the same probe sequence, growth at two-thirds fill to the smallest power of two above four
// times the live count, and iteration in slot order.
//
// Each live slot keeps its key's hash beside the key. The hash is a function of the key alone, so keeping it
// changes no placement and no order; it only spares work: a probe compares hashes before keys (a text key's
// bytes are read only when the hashes agree), and growth re-places every entry from its kept hash without
// hashing or comparing a key again.
//
// An instance is PyDict<KeyKind, Value, Seed>: the key kind fixes hash and equality (PyU32Key, PyU64Key,
// PyI8Key, PyTextKey, PyOptTextKey, PyScriptStrKey), the seed fixes how the hash starts the perturbation
// (unsigned, or the hash read as signed 32-bit and sign-extended). Game thread only; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zarvok/app/values/py_hash.hpp"

namespace zarvok::app {

// Same length and bytes. Keys are mostly short names, compared here a word at a time without a library call;
// only long texts go to memcmp.
inline bool py_same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  if (n >= 8) {
    if (n > 64) return std::memcmp(p, q, n) == 0;
    std::uint64_t diff = 0;
    for (std::size_t i = 0; i + 8 < n; i += 8) diff |= word(p + i) ^ word(q + i);
    return (diff | (word(p + n - 8) ^ word(q + n - 8))) == 0;  // the last word may overlap the one before
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

// ---- key kinds ----
// Each kind names the stored key type, a borrowed lookup type, the hash of a lookup and the equality of a
// stored key with a lookup.

struct PyU32Key {
  using Key = std::uint32_t;
  using Lookup = std::uint32_t;
  static std::uint32_t hash(Lookup k) { return k; }
  static bool equal(const Key& a, Lookup b) { return a == b; }
  static Lookup view(const Key& k) { return k; }
};

struct PyU64Key {
  using Key = std::uint64_t;
  using Lookup = std::uint64_t;
  static std::uint32_t hash(Lookup k) { return py_long_hash(k); }
  static bool equal(const Key& a, Lookup b) { return a == b; }
  static Lookup view(const Key& k) { return k; }
};

struct PyI8Key {
  using Key = std::int8_t;
  using Lookup = std::int8_t;
  static std::uint32_t hash(Lookup k) { return py_i8_hash(k); }
  static bool equal(const Key& a, Lookup b) { return a == b; }
  static Lookup view(const Key& k) { return k; }
};

// Text hashed as a byte string.
struct PyTextKey {
  using Key = std::string;
  using Lookup = std::string_view;
  static std::uint32_t hash(Lookup k) { return py_bytes_hash(k); }
  static bool equal(const Key& a, Lookup b) { return py_same_text(a, b); }
  static Lookup view(const Key& k) { return k; }
};

// Optional unicode text: absent and empty are different keys (both hash to 0).
struct PyOptTextKey {
  using Key = std::optional<std::string>;
  using Lookup = std::optional<std::string_view>;
  static std::uint32_t hash(Lookup k) { return py_unicode_hash(k); }
  static bool equal(const Key& a, Lookup b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || py_same_text(*a, *b);
  }
  static Lookup view(const Key& k) { return k ? Lookup(std::string_view(*k)) : std::nullopt; }
};

// A script string: a text plus whether it is a byte string (rather than a unicode string).
struct PyScriptStr {
  std::string text;
  bool is_bytes = false;
  friend bool operator==(const PyScriptStr&, const PyScriptStr&) = default;
};
struct PyScriptStrView {
  std::string_view text;
  bool is_bytes = false;
};
struct PyScriptStrKey {
  using Key = PyScriptStr;
  using Lookup = PyScriptStrView;
  static std::uint32_t hash(Lookup k) { return py_str_hash(k.text, k.is_bytes); }
  static bool equal(const Key& a, Lookup b) { return a.is_bytes == b.is_bytes && py_same_text(a.text, b.text); }
  static Lookup view(const Key& k) { return {k.text, k.is_bytes}; }
};

enum class PySeed : std::uint8_t {
  unsigned_hash,  // the hash as an unsigned number, high 32 bits zero
  signed_hash,    // the hash read as signed 32-bit and widened (0x80000000 -> 0xFFFFFFFF80000000)
};

enum class PySlotState : std::uint8_t { empty, dummy, active };

// The value type of a set's slots.
struct PyNoValue {
  friend bool operator==(PyNoValue, PyNoValue) { return true; }
};

template <class KeyKind, class V, PySeed Seed = PySeed::unsigned_hash>
class PyDict {
 public:
  using Key = typename KeyKind::Key;
  using Lookup = typename KeyKind::Lookup;
  using Value = V;

  struct Slot {
    std::uint32_t hash = 0;  // the key's hash while Active
    PySlotState state = PySlotState::empty;
    Key key{};
    [[no_unique_address]] V value{};
  };

  PyDict() : slots_(kMinSize) {}

  // The slot that holds the key, or the one that would receive it: the first Dummy met on the probe, else the
  // Empty slot that ended it. Always ends: the fill rule keeps an Empty slot.
  std::size_t find_slot(Lookup key) const { return probe(key, KeyKind::hash(key)); }

  // Stores without a growth check. A present key gets the new value (the old one is released).
  void insert_slot(Key key, V value) {
    const std::uint32_t h = KeyKind::hash(KeyKind::view(key));
    store(probe(KeyKind::view(key), h), h, std::move(key), std::move(value));
  }

  // insert_slot followed by the growth check; replacing a present key never grows the table.
  void insert(Key key, V value) {
    const std::uint64_t before = used_;
    insert_slot(std::move(key), std::move(value));
    grow_if_needed(before);
  }

  const V* get(Lookup key) const {
    const Slot& s = slots_[find_slot(key)];
    return s.state == PySlotState::active ? &s.value : nullptr;
  }
  V* get(Lookup key) {
    Slot& s = slots_[find_slot(key)];
    return s.state == PySlotState::active ? &s.value : nullptr;
  }
  bool contains(Lookup key) const { return get(key) != nullptr; }

  // Removes a live entry, leaving a Dummy; the table never shrinks. False when the key was not there.
  bool remove(Lookup key) {
    Slot& s = slots_[find_slot(key)];
    if (s.state != PySlotState::active) return false;
    s.state = PySlotState::dummy;
    s.key = Key{};
    s.value = V{};
    --used_;
    return true;
  }

  // Adds or overwrites every entry of `other`, in its slot order, growing at most once up front.
  void merge(const PyDict& other) {
    if (other.used_ == 0) return;
    if ((fill_ + other.used_) * 3 >= slots_.size() * 2) grow(2 * (used_ + other.used_));
    for (const Slot& s : other.slots_) {
      if (s.state == PySlotState::active) store(probe(KeyKind::view(s.key), s.hash), s.hash, s.key, s.value);
    }
  }

  // Rebuilds with the smallest power of two >= 8 above min_used, re-inserting live entries in old slot order.
  void grow(std::uint64_t min_used) {
    std::size_t size = kMinSize;
    while (size <= min_used) size <<= 1;
    std::vector<Slot> old(size);
    old.swap(slots_);
    std::uint64_t live = 0;
    for (Slot& s : old) {
      if (s.state != PySlotState::active) continue;
      ++live;
      // The new table holds no Dummy and the keys are distinct, so the probe ends at its first Empty slot:
      // the very slot a full insertion would choose, found without comparing keys.
      Slot& to = slots_[first_empty(s.hash)];
      to.hash = s.hash;
      to.state = PySlotState::active;
      to.key = std::move(s.key);
      to.value = std::move(s.value);
    }
    used_ = live;
    fill_ = live;
  }

  std::uint64_t len() const { return used_; }
  bool empty() const { return used_ == 0; }
  std::uint64_t used() const { return used_; }
  std::uint64_t fill() const { return fill_; }
  std::size_t slot_count() const { return slots_.size(); }
  const Slot& slot(std::size_t i) const { return slots_[i]; }

  // Iteration over live entries in slot order, as (key, value) pairs of references.
  template <bool Const>
  class Iter {
   public:
    using SlotPtr = std::conditional_t<Const, const Slot*, Slot*>;
    using value_type = std::pair<const Key&, std::conditional_t<Const, const V&, V&>>;
    using difference_type = std::ptrdiff_t;
    Iter() = default;
    Iter(SlotPtr p, SlotPtr end) : p_(p), end_(end) { skip(); }
    value_type operator*() const { return {p_->key, p_->value}; }
    Iter& operator++() {
      ++p_;
      skip();
      return *this;
    }
    Iter operator++(int) {
      Iter t = *this;
      ++*this;
      return t;
    }
    bool operator==(const Iter& o) const { return p_ == o.p_; }

   private:
    void skip() {
      while (p_ != end_ && p_->state != PySlotState::active) ++p_;
    }
    SlotPtr p_ = nullptr;
    SlotPtr end_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  iterator begin() { return {slots_.data(), slots_.data() + slots_.size()}; }
  iterator end() { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }
  const_iterator begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
  const_iterator end() const { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }

  // The live keys in slot order.
  std::vector<Key> keys() const {
    std::vector<Key> out;
    out.reserve(used_);
    for (const Slot& s : slots_) {
      if (s.state == PySlotState::active) out.push_back(s.key);
    }
    return out;
  }

 private:
  static constexpr std::size_t kMinSize = 8;
  static constexpr std::size_t kNone = ~std::size_t{0};

  static constexpr std::uint64_t seed_of(std::uint32_t h) {
    if constexpr (Seed == PySeed::signed_hash) {
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(h)));
    } else {
      return h;
    }
  }

  // find_slot with the key's hash already known. Keys are compared only where the kept hashes agree.
  std::size_t probe(Lookup key, std::uint32_t h) const {
    std::uint64_t perturb = seed_of(h);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    std::size_t free = kNone;
    for (;;) {
      const Slot& s = slots_[i];
      if (s.state == PySlotState::empty) return free != kNone ? free : i;
      if (s.state == PySlotState::dummy) {
        if (free == kNone) free = i;
      } else if (same_key(s, key, h)) {
        return i;
      }
      i = (5 * i + perturb + 1) & mask;
      perturb >>= 5;
    }
  }

  // Whether an Active slot holds the key. Integer keys are compared directly; other keys only where the kept
  // hash agrees, so that a text is read only when it is very likely the one sought.
  static bool same_key(const Slot& s, Lookup key, std::uint32_t h) {
    if constexpr (std::is_integral_v<Key>) {
      return KeyKind::equal(s.key, key);
    } else {
      return s.hash == h && KeyKind::equal(s.key, key);
    }
  }

  // The first Empty slot on the probe of h.
  std::size_t first_empty(std::uint32_t h) const {
    std::uint64_t perturb = seed_of(h);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].state != PySlotState::empty) {
      i = (5 * i + perturb + 1) & mask;
      perturb >>= 5;
    }
    return i;
  }

  // Makes slot i (as probe chose it for a key of hash h) hold the entry, keeping the counts.
  template <class K, class W>
  void store(std::size_t i, std::uint32_t h, K&& key, W&& value) {
    Slot& s = slots_[i];
    if (s.state == PySlotState::empty) {
      ++fill_;
      ++used_;
    } else if (s.state == PySlotState::dummy) {
      ++used_;
    }
    s.hash = h;
    s.state = PySlotState::active;
    s.key = std::forward<K>(key);
    s.value = std::forward<W>(value);
  }

  void grow_if_needed(std::uint64_t used_before) {
    if (used_ > used_before && fill_ * 3 >= slots_.size() * 2) grow(4 * used_);
  }

  template <class, PySeed>
  friend class PySet;

  std::vector<Slot> slots_;
  std::uint64_t used_ = 0;
  std::uint64_t fill_ = 0;
};

// The script-compatible set: the dictionary's table with keys only.
template <class KeyKind, PySeed Seed = PySeed::unsigned_hash>
class PySet {
 public:
  using Table = PyDict<KeyKind, PyNoValue, Seed>;
  using Key = typename KeyKind::Key;
  using Lookup = typename KeyKind::Lookup;

  std::size_t find_slot(Lookup key) const { return table_.find_slot(key); }
  // Stores the key without a growth check; a present key changes nothing.
  void add_slot(Key key) {
    const std::uint32_t h = KeyKind::hash(KeyKind::view(key));
    const std::size_t i = table_.probe(KeyKind::view(key), h);
    if (table_.slots_[i].state == PySlotState::active) return;
    table_.store(i, h, std::move(key), PyNoValue{});
  }
  // add_slot followed by the growth check.
  void add(Key key) {
    const std::uint64_t before = table_.used_;
    add_slot(std::move(key));
    table_.grow_if_needed(before);
  }
  bool contains(Lookup key) const { return table_.contains(key); }
  // Removes a member, leaving a Dummy. False when it was not there.
  bool discard(Lookup key) { return table_.remove(key); }
  // The live members in slot order.
  std::vector<Key> members() const { return table_.keys(); }

  std::uint64_t len() const { return table_.len(); }
  bool empty() const { return table_.empty(); }
  std::uint64_t used() const { return table_.used(); }
  std::uint64_t fill() const { return table_.fill(); }
  std::size_t slot_count() const { return table_.slot_count(); }
  PySlotState slot_state(std::size_t i) const { return table_.slot(i).state; }
  const Key& slot_key(std::size_t i) const { return table_.slot(i).key; }

  // Iteration over the members in slot order.
  class const_iterator {
   public:
    using value_type = Key;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    explicit const_iterator(typename Table::const_iterator it) : it_(it) {}
    const Key& operator*() const { return (*it_).first; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator t = *this;
      ++*this;
      return t;
    }
    bool operator==(const const_iterator& o) const { return it_ == o.it_; }

   private:
    typename Table::const_iterator it_;
  };
  const_iterator begin() const { return const_iterator(table_.begin()); }
  const_iterator end() const { return const_iterator(table_.end()); }

 private:
  Table table_;
};

// The member set of the lobby and social features (relations, room and team members, clan members, building
// docks): 64-bit ids with the unsigned seed. Its 32-bit probe gives the same indices as the unsigned seed.
using PyMemberSet = PySet<PyU64Key, PySeed::unsigned_hash>;

}  // namespace zarvok::app
