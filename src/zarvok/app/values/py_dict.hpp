// The script-compatible dictionary and set.
//
// Features carried over from scripts still meet keys in the order the script runtime's dictionaries and sets
// handed them back. `PyDict` and `PySet` reproduce that runtime's table: its 32-bit hash per key kind, open
// addressing with the same probe sequence, growth at two-thirds fill to the smallest power of two above four
// times the live count, and iteration in slot order.
//
// The slots are small: each holds its key's hash and the position of its entry (key and value) in a separate
// dense array, so that a probe walks a compact array and reads one entry where the hashes agree. The hash is a
// function of the key alone, so keeping it changes no placement and no order; it only spares work: a text key's
// bytes are read only when the hashes agree, and growth re-places the slots from their kept hashes without
// touching an entry. Where the entries lie in their array is not observable: iteration follows the slots.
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

#include "base/check.hpp"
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

 private:
  // The table proper is a small array probed at random: per slot the key's hash and where its entry lies in a
  // dense array of keys and values, so that a probe reads one small slot per step and one entry at the end.
  // The entry field also gives the state: Empty and Dummy are the two values no entry can have.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::uint32_t kDummy = 0xFFFFFFFEu;
  struct IndexSlot {
    std::uint32_t hash = 0;  // the key's hash while Active
    std::uint32_t entry = kEmpty;
  };

  struct Entry {
    Key key;
    [[no_unique_address]] V value;
  };

 public:
  // What slot i holds: its state, and for an Active slot the key's hash, the key and the value (for other
  // states a default key and value).
  struct Slot {
    std::uint32_t hash = 0;
    PySlotState state = PySlotState::empty;
    const Key& key;
    const V& value;
  };

  PyDict() : index_(kMinSize) {}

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
    const IndexSlot& s = index_[find_slot(key)];
    return s.entry < kDummy ? &entries_[s.entry].value : nullptr;
  }
  V* get(Lookup key) {
    const IndexSlot& s = index_[find_slot(key)];
    return s.entry < kDummy ? &entries_[s.entry].value : nullptr;
  }
  bool contains(Lookup key) const { return get(key) != nullptr; }

  // Removes a live entry, leaving a Dummy; the table never shrinks. False when the key was not there.
  bool remove(Lookup key) {
    IndexSlot& s = index_[find_slot(key)];
    if (s.entry >= kDummy) return false;
    release_entry(s.entry);
    s = IndexSlot{0, kDummy};
    --used_;
    return true;
  }

  // Adds or overwrites every entry of `other`, in its slot order, growing at most once up front.
  void merge(const PyDict& other) {
    if (other.used_ == 0) return;
    if ((fill_ + other.used_) * 3 >= index_.size() * 2) grow(2 * (used_ + other.used_));
    for (const IndexSlot& s : other.index_) {
      if (s.entry >= kDummy) continue;
      const Entry& e = other.entries_[s.entry];
      store(probe(KeyKind::view(e.key), s.hash), s.hash, e.key, e.value);
    }
  }

  // Rebuilds with the smallest power of two >= 8 above min_used, re-inserting live entries in old slot order.
  void grow(std::uint64_t min_used) {
    std::size_t size = kMinSize;
    while (size <= min_used) size <<= 1;
    std::vector<IndexSlot> old(size);
    old.swap(index_);
    const std::vector<std::uint32_t> moved = close_holes(old);
    std::uint64_t live = 0;
    for (const IndexSlot& s : old) {
      if (s.entry >= kDummy) continue;
      ++live;
      // The new table holds no Dummy and the keys are distinct, so the probe ends at its first Empty slot:
      // the very slot a full insertion would choose, found without comparing keys.
      index_[first_empty(s.hash)] = IndexSlot{s.hash, moved.empty() ? s.entry : moved[s.entry]};
    }
    used_ = live;
    fill_ = live;
  }

  std::uint64_t len() const { return used_; }
  bool empty() const { return used_ == 0; }
  std::uint64_t used() const { return used_; }
  std::uint64_t fill() const { return fill_; }
  std::size_t slot_count() const { return index_.size(); }
  Slot slot(std::size_t i) const {
    const IndexSlot& s = index_[i];
    if (s.entry < kDummy) return {s.hash, PySlotState::active, entries_[s.entry].key, entries_[s.entry].value};
    static const Key no_key{};
    static const V no_value{};
    return {0, state_of(i), no_key, no_value};
  }

  // Iteration over live entries in slot order, as (key, value) pairs of references.
  template <bool Const>
  class Iter {
   public:
    using EntryPtr = std::conditional_t<Const, const Entry*, Entry*>;
    using value_type = std::pair<const Key&, std::conditional_t<Const, const V&, V&>>;
    using difference_type = std::ptrdiff_t;
    Iter() = default;
    Iter(const IndexSlot* p, const IndexSlot* end, EntryPtr entries) : p_(p), end_(end), entries_(entries) { skip(); }
    value_type operator*() const {
      auto& e = entries_[p_->entry];
      return {e.key, e.value};
    }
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
      while (p_ != end_ && p_->entry >= kDummy) ++p_;
    }
    const IndexSlot* p_ = nullptr;
    const IndexSlot* end_ = nullptr;
    EntryPtr entries_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  iterator begin() { return {index_.data(), index_.data() + index_.size(), entries_.data()}; }
  iterator end() { return {index_.data() + index_.size(), index_.data() + index_.size(), entries_.data()}; }
  const_iterator begin() const { return {index_.data(), index_.data() + index_.size(), entries_.data()}; }
  const_iterator end() const { return {index_.data() + index_.size(), index_.data() + index_.size(), entries_.data()}; }

  // The live keys in slot order.
  std::vector<Key> keys() const {
    std::vector<Key> out;
    out.reserve(used_);
    for (const IndexSlot& s : index_) {
      if (s.entry < kDummy) out.push_back(entries_[s.entry].key);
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

  PySlotState state_of(std::size_t i) const {
    const std::uint32_t e = index_[i].entry;
    return e == kEmpty ? PySlotState::empty : e == kDummy ? PySlotState::dummy : PySlotState::active;
  }

  // find_slot with the key's hash already known. Keys are compared only where the kept hashes agree.
  std::size_t probe(Lookup key, std::uint32_t h) const {
    std::uint64_t perturb = seed_of(h);
    const std::size_t mask = index_.size() - 1;
    std::size_t i = h & mask;
    std::size_t free = kNone;
    for (;;) {
      const IndexSlot& s = index_[i];
      if (s.entry == kEmpty) return free != kNone ? free : i;
      if (s.entry == kDummy) {
        if (free == kNone) free = i;
      } else if (s.hash == h && KeyKind::equal(entries_[s.entry].key, key)) {
        return i;
      }
      i = (5 * i + perturb + 1) & mask;
      perturb >>= 5;
    }
  }

  // The first Empty slot on the probe of h.
  std::size_t first_empty(std::uint32_t h) const {
    std::uint64_t perturb = seed_of(h);
    const std::size_t mask = index_.size() - 1;
    std::size_t i = h & mask;
    while (index_[i].entry != kEmpty) {
      i = (5 * i + perturb + 1) & mask;
      perturb >>= 5;
    }
    return i;
  }

  // Releases entry e (its key and value now) and keeps its place for the next new key.
  void release_entry(std::uint32_t e) {
    if constexpr (!std::is_trivially_destructible_v<Entry>) entries_[e] = Entry{};
    if (holes_.size() == holes_.capacity()) holes_.reserve(entries_.size());  // there are never more holes
    holes_.push_back(e);
  }

  // Closes the holes left by removed entries, keeping the live ones in their order, for a rebuild from the
  // slots `live`. Returns each old entry position's new one, or nothing when there were no holes.
  std::vector<std::uint32_t> close_holes(const std::vector<IndexSlot>& live) {
    std::vector<std::uint32_t> moved;
    if (holes_.empty()) return moved;
    moved.assign(entries_.size(), kEmpty);
    for (const IndexSlot& s : live) {
      if (s.entry < kDummy) moved[s.entry] = 0;
    }
    std::uint32_t to = 0;
    for (std::uint32_t from = 0; from < entries_.size(); ++from) {
      if (moved[from] == kEmpty) continue;
      moved[from] = to;
      if (from != to) entries_[to] = std::move(entries_[from]);
      ++to;
    }
    entries_.resize(to);
    holes_.clear();
    return moved;
  }

  // Makes slot i (as probe chose it for a key of hash h) hold the entry, keeping the counts.
  template <class K, class W>
  void store(std::size_t i, std::uint32_t h, K&& key, W&& value) {
    IndexSlot& s = index_[i];
    if (s.entry < kDummy) {
      Entry& e = entries_[s.entry];
      e.key = std::forward<K>(key);
      e.value = std::forward<W>(value);
      return;
    }
    if (s.entry == kEmpty) ++fill_;
    ++used_;
    s.hash = h;
    if (!holes_.empty()) {
      s.entry = holes_.back();
      holes_.pop_back();
      Entry& e = entries_[s.entry];
      e.key = std::forward<K>(key);
      e.value = std::forward<W>(value);
      return;
    }
    ZK_INVARIANT(entries_.size() < kDummy, "script dictionary: more than {} entries", kDummy);
    // Room for as many entries as the slots can take before the next rebuild.
    if (entries_.size() == entries_.capacity()) entries_.reserve(index_.size() * 2 / 3 + 1);
    s.entry = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(Entry{std::forward<K>(key), std::forward<W>(value)});
  }

  void grow_if_needed(std::uint64_t used_before) {
    if (used_ > used_before && fill_ * 3 >= index_.size() * 2) grow(4 * used_);
  }

  template <class, PySeed>
  friend class PySet;

  std::vector<IndexSlot> index_;
  std::vector<Entry> entries_;        // the entries, in no particular order; removed ones are holes
  std::vector<std::uint32_t> holes_;  // the positions of the holes in entries_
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
    if (table_.state_of(i) == PySlotState::active) return;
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
  PySlotState slot_state(std::size_t i) const { return table_.state_of(i); }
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
