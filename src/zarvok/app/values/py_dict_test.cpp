#include "zarvok/app/values/py_dict.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

}  // namespace
}  // namespace zarvok::app
