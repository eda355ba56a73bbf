#include "zarvok/app/values/py_dict.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvok::app {
namespace {

TEST(PyHash, KnownValues) {
  struct LongCase {
    std::uint64_t key;
    std::uint32_t hash;
  };
  for (const LongCase& c : std::vector<LongCase>{{0, 0},
                                                 {1, 1},
                                                 {0x7FFFFFFFu, 0x7FFFFFFFu},
                                                 {0xFFFFFFFFu, 0xFFFFFFFEu},
                                                 {0x100000000u, 1},
                                                 {0x1FFFFFFFEu, 0xFFFFFFFEu},
                                                 {0x0123456789ABCDEFu, 0x8ACF1356u},
                                                 {~0ull, 0xFFFFFFFEu}}) {
    EXPECT_EQ(py_long_hash(c.key), c.hash) << c.key;
  }
  EXPECT_EQ(py_bytes_hash(""), 0u);
  EXPECT_EQ(py_bytes_hash("a"), 0xE40DB1E0u);
  EXPECT_EQ(py_bytes_hash("abc"), 0xA093D0A3u);
  EXPECT_EQ(py_bytes_hash("\xC3\xA9"), 0xB85CE322u);
  EXPECT_EQ(py_utf16_hash("\xC3\xA9"), 0xF1A77D68u);
  EXPECT_EQ(py_utf16_hash("abc"), py_bytes_hash("abc"));
  EXPECT_EQ(py_unicode_hash(std::nullopt), 0u);
  EXPECT_EQ(py_unicode_hash(std::string_view("")), 0u);
  EXPECT_EQ(py_str_hash("\xC3\xA9", true), 0xB85CE322u);
  EXPECT_EQ(py_str_hash("\xC3\xA9", false), 0xF1A77D68u);
  EXPECT_EQ(py_i8_hash(-1), 0xFFFFFFFEu);
  EXPECT_EQ(py_i8_hash(-2), 0xFFFFFFFEu);
  EXPECT_EQ(py_i8_hash(-128), 0xFFFFFF80u);
  EXPECT_EQ(py_i8_hash(5), 5u);
}

// The byte-string hash as the runtime defines it, one byte at a time.
std::uint32_t plain_bytes_hash(std::string_view bytes) {
  if (bytes.empty()) return 0;
  std::uint32_t x = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 7;
  for (unsigned char c : bytes) x = (1000003u * x) ^ c;
  x ^= static_cast<std::uint32_t>(bytes.size());
  return x >= 0xFFFFFFFEu ? 0xFFFFFFFEu : x;
}

TEST(PyHash, BytesHashOfEveryLengthAndByte) {
  std::string text;
  for (std::size_t n = 0; n <= 40; ++n) {
    ASSERT_EQ(py_bytes_hash(text), plain_bytes_hash(text)) << n;
    text.push_back(static_cast<char>(0x80 + n * 37));  // high bytes: must count as unsigned
  }
}

TEST(PyDict, TextEqualityLooksAtEveryByte) {
  for (std::size_t n : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 63u, 64u, 65u, 100u}) {
    std::string a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(static_cast<char>('a' + i % 26));
    const std::string same = a;  // another buffer
    EXPECT_TRUE(py_same_text(a, same)) << n;
    EXPECT_FALSE(py_same_text(a, a + "x")) << n;
    EXPECT_FALSE(py_same_text(a + "x", a)) << n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string b = a;
      b[i] = static_cast<char>(b[i] ^ 0x40);
      ASSERT_FALSE(py_same_text(a, b)) << n << " differing at " << i;
    }
  }
}

// The fold of 15-bit digits with end-around carry, as the script runtime computes a long's hash.
std::uint32_t digit_fold_hash(std::uint64_t key) {
  std::vector<std::uint32_t> digits;
  do {
    digits.push_back(static_cast<std::uint32_t>(key & 0x7FFF));
    key >>= 15;
  } while (key != 0);
  std::uint32_t x = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    x = (x << 15) | (x >> 17);
    const std::uint32_t sum = x + *it;
    x = sum + (sum < x ? 1 : 0);
  }
  return x >= 0xFFFFFFFEu ? 0xFFFFFFFEu : x;
}

TEST(PyHash, LongHashEqualsDigitFold) {
  std::uint64_t k = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 2000; ++i) {
    k = k * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t key = k >> (i % 64);
    ASSERT_EQ(py_long_hash(key), digit_fold_hash(key)) << key;
  }
  for (std::uint64_t key : {0ull, 0xFFFFFFFFull, 0x1FFFFFFFEull, 0xFFFFFFFEull, ~0ull, 0x8000000000000000ull}) {
    EXPECT_EQ(py_long_hash(key), digit_fold_hash(key)) << key;
  }
}

using U32Dict = PyDict<PyU32Key, int>;

std::vector<std::uint32_t> keys_of(const U32Dict& d) { return d.keys(); }

TEST(PyDict, IterationFollowsSlotsAndCollisions) {
  U32Dict a;
  a.insert(9, 0);
  a.insert(1, 0);
  EXPECT_EQ(keys_of(a), (std::vector<std::uint32_t>{9, 1}));
  EXPECT_EQ(a.find_slot(9), 1u);
  EXPECT_EQ(a.find_slot(1), 7u);  // home slot 1 taken by 9: (5*1 + 1 + 1) & 7
  U32Dict b;
  b.insert(1, 0);
  b.insert(9, 0);
  EXPECT_EQ(keys_of(b), (std::vector<std::uint32_t>{1, 9}));
}

TEST(PyDict, GrowthAtTwoThirdsFill) {
  U32Dict d;
  for (std::uint32_t k = 1; k <= 5; ++k) d.insert(k, static_cast<int>(k));
  EXPECT_EQ(d.slot_count(), 8u);
  EXPECT_EQ(d.fill(), 5u);
  d.insert(6, 6);
  EXPECT_EQ(d.slot_count(), 32u);
  EXPECT_EQ(d.used(), 6u);
  EXPECT_EQ(d.fill(), 6u);
  for (std::uint32_t k = 1; k <= 6; ++k) ASSERT_NE(d.get(k), nullptr);
  EXPECT_EQ(*d.get(4), 4);
}

TEST(PyDict, ReplacementNeverGrows) {
  U32Dict d;
  for (std::uint32_t k = 1; k <= 5; ++k) d.insert(k, 0);
  // Crowd the table with insert_slot so that fill * 3 >= size * 2 without a growth check.
  d.insert_slot(6, 0);
  ASSERT_EQ(d.slot_count(), 8u);
  d.insert(3, 33);
  EXPECT_EQ(d.slot_count(), 8u);
  EXPECT_EQ(d.used(), 6u);
  EXPECT_EQ(d.fill(), 6u);
  EXPECT_EQ(*d.get(3), 33);
}

TEST(PyDict, RemoveLeavesReusableDummy) {
  U32Dict d;
  d.insert(1, 10);
  d.insert(9, 90);  // probes past slot 1 to slot 7
  EXPECT_TRUE(d.remove(1));
  EXPECT_FALSE(d.remove(1));
  EXPECT_EQ(d.used(), 1u);
  EXPECT_EQ(d.fill(), 2u);
  EXPECT_EQ(d.slot(1).state, PySlotState::dummy);
  EXPECT_EQ(d.get(1), nullptr);
  ASSERT_NE(d.get(9), nullptr);  // the probe chain through the Dummy holds
  EXPECT_EQ(*d.get(9), 90);
  d.insert(17, 170);  // home slot 1 is the Dummy: reused
  EXPECT_EQ(d.find_slot(17), 1u);
  EXPECT_EQ(d.used(), 2u);
  EXPECT_EQ(d.fill(), 2u);
  EXPECT_EQ(keys_of(d), (std::vector<std::uint32_t>{17, 9}));
}

TEST(PyDict, GrowDropsDummiesAndCanShrink) {
  U32Dict d;
  for (std::uint32_t k = 0; k < 40; ++k) d.insert(k, 0);
  const std::size_t big = d.slot_count();
  for (std::uint32_t k = 0; k < 39; ++k) d.remove(k);
  d.grow(4 * d.used());
  EXPECT_LT(d.slot_count(), big);
  EXPECT_EQ(d.slot_count(), 8u);
  EXPECT_EQ(d.fill(), 1u);
  EXPECT_EQ(keys_of(d), (std::vector<std::uint32_t>{39}));
}

TEST(PyDict, SeedsDifferForHighBitHashes) {
  // Slots 0, 1, 2, 3, 5 and 7 taken; the probe of 0x80000021 visits 1, 7, 5, 2, 3, 0 under both seeds, then
  // the unsigned seed reaches 6 first and the signed seed (high half all ones) reaches 4 first.
  PyDict<PyU32Key, int, PySeed::unsigned_hash> u;
  PyDict<PyU32Key, int, PySeed::signed_hash> s;
  for (std::uint32_t k : {0u, 1u, 2u, 3u, 5u, 7u}) {
    u.insert_slot(k, 0);
    s.insert_slot(k, 0);
  }
  EXPECT_EQ(u.find_slot(0x80000021u), 6u);
  EXPECT_EQ(s.find_slot(0x80000021u), 4u);
}

TEST(PyDict, MergeAddsAndOverwritesInOtherSlotOrder) {
  U32Dict target;
  for (std::uint32_t k = 1; k <= 5; ++k) target.insert(k, 0);
  target.insert_slot(6, 0);  // crowded: fill 6 of 8
  U32Dict none;
  target.merge(none);
  EXPECT_EQ(target.slot_count(), 8u);  // merging an empty table never grows

  U32Dict other;
  other.insert(3, 30);
  other.insert(100, 1000);
  target.merge(other);
  EXPECT_EQ(target.slot_count(), 32u);  // (6 + 2) * 3 >= 16: grown to exceed 2 * (6 + 2)
  EXPECT_EQ(target.used(), 7u);
  EXPECT_EQ(*target.get(3), 30);
  EXPECT_EQ(*target.get(100), 1000);
}

TEST(PyDict, TextKeysAndOwnedValues) {
  PyDict<PyTextKey, std::string> d;
  d.insert("seat_index", "1");
  d.insert("hp", "100");
  d.insert("seat_index", "2");
  EXPECT_EQ(d.len(), 2u);
  EXPECT_EQ(*d.get("seat_index"), "2");
  EXPECT_TRUE(d.remove("seat_index"));
  EXPECT_FALSE(d.contains("seat_index"));
  std::vector<std::string> seen;
  for (auto [k, v] : d) seen.push_back(k + "=" + v);
  EXPECT_EQ(seen, (std::vector<std::string>{"hp=100"}));
}

TEST(PyDict, OptionalTextAndScriptStringKeysAreDistinct) {
  PyDict<PyOptTextKey, int> d;
  d.insert(std::nullopt, 1);
  d.insert(std::string(), 2);
  EXPECT_EQ(d.len(), 2u);
  EXPECT_EQ(*d.get(std::nullopt), 1);
  EXPECT_EQ(*d.get(std::string_view()), 2);

  PyDict<PyScriptStrKey, int, PySeed::signed_hash> s;
  s.insert(PyScriptStr{"k", true}, 1);
  s.insert(PyScriptStr{"k", false}, 2);
  EXPECT_EQ(s.len(), 2u);
  EXPECT_EQ(*s.get(PyScriptStrView{"k", true}), 1);
  EXPECT_EQ(*s.get(PyScriptStrView{"k", false}), 2);
}

TEST(PyDict, SignedByteKeysMinusOneAndMinusTwoCollide) {
  PyDict<PyI8Key, int> d;
  d.insert(-1, 1);
  d.insert(-2, 2);
  EXPECT_EQ(d.find_slot(-1), 6u);  // 0xFFFFFFFE & 7
  EXPECT_NE(d.find_slot(-2), 6u);
  EXPECT_EQ(*d.get(-1), 1);
  EXPECT_EQ(*d.get(-2), 2);
}

TEST(PySet, SlotPlacementDummyReuseAndMembers) {
  PySet<PyU64Key> s;
  s.add(5);
  s.add(13);
  s.add(21);
  EXPECT_EQ(s.find_slot(5), 5u);
  EXPECT_EQ(s.find_slot(13), 7u);
  EXPECT_EQ(s.find_slot(21), 4u);
  EXPECT_EQ(s.members(), (std::vector<std::uint64_t>{21, 5, 13}));
  EXPECT_EQ(std::vector<std::uint64_t>(s.begin(), s.end()), s.members());
  EXPECT_TRUE(s.discard(13));
  EXPECT_EQ(s.slot_state(7), PySlotState::dummy);
  s.add(29);
  EXPECT_EQ(s.find_slot(29), 7u);
  EXPECT_EQ(s.used(), 3u);
  EXPECT_EQ(s.fill(), 3u);
}

TEST(PySet, AddingTwiceChangesNothing) {
  PySet<PyU64Key> s;
  for (std::uint64_t k = 1; k <= 5; ++k) s.add(k);
  s.add(3);
  EXPECT_EQ(s.used(), 5u);
  EXPECT_EQ(s.fill(), 5u);
  EXPECT_EQ(s.slot_count(), 8u);
}

TEST(PySet, EmptyAndAllDiscardedGiveNoMembers) {
  PySet<PyU64Key, PySeed::signed_hash> s;
  EXPECT_TRUE(s.members().empty());
  for (std::uint64_t k = 0; k < 20; ++k) s.add(k * 0x100000001ull);
  const std::size_t size = s.slot_count();
  for (std::uint64_t k = 0; k < 20; ++k) EXPECT_TRUE(s.discard(k * 0x100000001ull));
  EXPECT_TRUE(s.members().empty());
  EXPECT_EQ(s.slot_count(), size);
}

TEST(PySet, MemberSetPlacesKeysLikeTheDictionary) {
  PyMemberSet set;
  PyDict<PyU64Key, PyNoValue> dict;
  const std::vector<std::uint64_t> ids = {5, 13, 21, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1ull << 40, 77, 4096};
  for (std::uint64_t id : ids) {
    set.add(id);
    dict.insert(id, {});
  }
  EXPECT_EQ(set.members(), dict.keys());
}

// The runtime's table as plainly as it can be written: no kept hashes, every key hashed again on every probe
// and on growth. The dictionary must match it slot for slot after every step.
template <class KeyKind, PySeed Seed>
struct PlainTable {
  struct Entry {
    PySlotState state = PySlotState::empty;
    typename KeyKind::Key key{};
    int value = 0;
  };
  std::vector<Entry> slots = std::vector<Entry>(8);
  std::uint64_t used = 0;
  std::uint64_t fill = 0;

  std::size_t find(typename KeyKind::Lookup key) const {
    const std::uint32_t h = KeyKind::hash(key);
    std::uint64_t perturb = Seed == PySeed::signed_hash
                                ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(h)))
                                : h;
    std::size_t i = h & (slots.size() - 1);
    std::size_t free = slots.size();
    for (;;) {
      if (slots[i].state == PySlotState::empty) return free != slots.size() ? free : i;
      if (slots[i].state == PySlotState::dummy && free == slots.size()) free = i;
      if (slots[i].state == PySlotState::active && KeyKind::equal(slots[i].key, key)) return i;
      i = (5 * i + perturb + 1) & (slots.size() - 1);
      perturb >>= 5;
    }
  }
  void insert_slot(const typename KeyKind::Key& key, int value) {
    Entry& e = slots[find(KeyKind::view(key))];
    if (e.state == PySlotState::empty) ++fill;
    if (e.state != PySlotState::active) ++used;
    e = Entry{PySlotState::active, key, value};
  }
  void grow(std::uint64_t min_used) {
    std::size_t size = 8;
    while (size <= min_used) size <<= 1;
    std::vector<Entry> old = std::exchange(slots, std::vector<Entry>(size));
    used = fill = 0;
    for (const Entry& e : old) {
      if (e.state == PySlotState::active) insert_slot(e.key, e.value);
    }
  }
  void insert(const typename KeyKind::Key& key, int value) {
    const std::uint64_t before = used;
    insert_slot(key, value);
    if (used > before && fill * 3 >= slots.size() * 2) grow(4 * used);
  }
  void remove(typename KeyKind::Lookup key) {
    Entry& e = slots[find(key)];
    if (e.state != PySlotState::active) return;
    e = Entry{PySlotState::dummy, {}, 0};
    --used;
  }
  void merge(const PlainTable& other) {
    if (other.used == 0) return;
    if ((fill + other.used) * 3 >= slots.size() * 2) grow(2 * (used + other.used));
    for (const Entry& e : other.slots) {
      if (e.state == PySlotState::active) insert_slot(e.key, e.value);
    }
  }
};

template <class KeyKind, PySeed Seed>
void expect_same_table(const PyDict<KeyKind, int, Seed>& d, const PlainTable<KeyKind, Seed>& t, int step) {
  ASSERT_EQ(d.slot_count(), t.slots.size()) << "step " << step;
  ASSERT_EQ(d.used(), t.used) << "step " << step;
  ASSERT_EQ(d.fill(), t.fill) << "step " << step;
  for (std::size_t i = 0; i < t.slots.size(); ++i) {
    ASSERT_EQ(d.slot(i).state, t.slots[i].state) << "step " << step << " slot " << i;
    if (t.slots[i].state != PySlotState::active) continue;
    ASSERT_TRUE(KeyKind::equal(d.slot(i).key, KeyKind::view(t.slots[i].key))) << "step " << step << " slot " << i;
    ASSERT_EQ(d.slot(i).value, t.slots[i].value) << "step " << step << " slot " << i;
  }
}

// Random inserts, replacements, removals (which leave Dummies to be reused), merges and explicit rebuilds over a
// small key pool, so that probes pass Dummies, collide and grow the table many times.
template <class KeyKind, PySeed Seed>
void run_against_plain_table(const std::vector<typename KeyKind::Key>& pool) {
  PyDict<KeyKind, int, Seed> d;
  PlainTable<KeyKind, Seed> t;
  std::uint64_t rng = 0x9E3779B97F4A7C15u;
  const auto next = [&rng](std::uint64_t n) {
    rng = rng * 6364136223846793005u + 1442695040888963407u;
    return (rng >> 33) % n;
  };
  for (int step = 0; step < 4000; ++step) {
    const auto& key = pool[next(pool.size())];
    const int value = step;
    switch (next(8)) {
      case 0:
      case 1:
      case 2:
        d.insert(key, value);
        t.insert(key, value);
        break;
      case 3:
      case 4:
        d.remove(KeyKind::view(key));
        t.remove(KeyKind::view(key));
        break;
      case 5: {
        EXPECT_EQ(d.find_slot(KeyKind::view(key)), t.find(KeyKind::view(key))) << "step " << step;
        const int* got = d.get(KeyKind::view(key));
        const auto& e = t.slots[t.find(KeyKind::view(key))];
        ASSERT_EQ(got != nullptr, e.state == PySlotState::active) << "step " << step;
        if (got) {
          EXPECT_EQ(*got, e.value) << "step " << step;
        }
        break;
      }
      case 6: {
        PyDict<KeyKind, int, Seed> other;
        PlainTable<KeyKind, Seed> plain_other;
        for (std::uint64_t n = next(6); n > 0; --n) {
          const auto& k = pool[next(pool.size())];
          other.insert(k, -step);
          plain_other.insert(k, -step);
        }
        d.merge(other);
        t.merge(plain_other);
        break;
      }
      default:
        d.grow(4 * d.used());
        t.grow(4 * t.used);
        break;
    }
    expect_same_table(d, t, step);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(PyDict, KeptHashesPlaceEveryEntryAsRehashingDoes) {
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("field_name_" + std::to_string(i * 7919 % 1000003));
  texts.push_back("");
  texts.push_back("\xC3\xA9");
  run_against_plain_table<PyTextKey, PySeed::unsigned_hash>(texts);
  run_against_plain_table<PyTextKey, PySeed::signed_hash>(texts);

  std::vector<std::optional<std::string>> optional_texts(texts.begin(), texts.begin() + 100);
  optional_texts.push_back(std::nullopt);
  run_against_plain_table<PyOptTextKey, PySeed::unsigned_hash>(optional_texts);

  // Ids whose hashes collide (k and k + 2^32 - 1 hash alike) and ids with bit 31 of the hash set.
  std::vector<std::uint64_t> ids;
  for (std::uint64_t k = 0; k < 150; ++k) {
    ids.push_back(k);
    ids.push_back(k + 0xFFFFFFFFull);
    ids.push_back(0x80000000ull + k * 0x10001ull);
  }
  run_against_plain_table<PyU64Key, PySeed::unsigned_hash>(ids);
  run_against_plain_table<PyU64Key, PySeed::signed_hash>(ids);
}

TEST(PySet, KeptHashesPlaceMembersAsTheDictionaryDoes) {
  // Adding twice, discarding and adding again: the set's own insertion path must leave the same table as the
  // dictionary's.
  PySet<PyTextKey> set;
  PyDict<PyTextKey, PyNoValue> dict;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i) {
      const std::string key = "member_" + std::to_string(i * 31 % 97 + round);
      set.add(key);
      dict.insert(key, {});
      if (i % 3 == 0) {
        set.discard("member_" + std::to_string(i % 50));
        dict.remove("member_" + std::to_string(i % 50));
      }
    }
  }
  EXPECT_EQ(set.members(), dict.keys());
  EXPECT_EQ(set.fill(), dict.fill());
  ASSERT_EQ(set.slot_count(), dict.slot_count());
  for (std::size_t i = 0; i < set.slot_count(); ++i) EXPECT_EQ(set.slot_state(i), dict.slot(i).state) << i;
}

}  // namespace
}  // namespace zarvok::app
