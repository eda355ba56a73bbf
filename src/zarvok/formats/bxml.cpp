#include "zarvok/formats/bxml.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "base/check.hpp"
#include "base/strings.hpp"

namespace zarvok::formats {

namespace {

// Blocks of uninitialised slots handed out in contiguous runs that never move: a run's address is final once it
// is handed out, however much is asked for later, so elements can point at their attributes and values at their
// texts while the document is still being read. Blocks double from a small first one up to a cap: a small
// document takes little memory, a large one a few dozen blocks.
template <class T>
class Arena {
  static_assert(std::is_trivially_destructible_v<T>);
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - next_)) grow(n);
    T* run = next_;
    next_ += n;
    return run;
  }
  // Takes back the last n slots of the latest run.
  void give_back(std::size_t n) { next_ -= n; }

 private:
  static constexpr std::size_t kFirstBlock = std::max<std::size_t>(1024 / sizeof(T), 1);
  static constexpr std::size_t kLargestBlock = (4u << 20) / sizeof(T);

  void grow(std::size_t n) {
    const std::size_t slots = std::max(n, block_);
    block_ = std::min(block_ * 2, kLargestBlock);
    auto& block = blocks_.emplace_back(std::make_unique_for_overwrite<std::byte[]>(slots * sizeof(T)));
    next_ = reinterpret_cast<T*>(block.get());
    end_ = next_ + slots;
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  T* next_ = nullptr;
  T* end_ = nullptr;
  std::size_t block_ = kFirstBlock;
};

const SharedText kNoName;

}  // namespace

struct BxmlDocument::Storage {
  // Each pool ends with its placeholder, the name of every index past the pool's end.
  std::vector<SharedText> element_names;
  std::vector<SharedText> attribute_names;
  std::unique_ptr<BxmlNode[]> nodes;
  std::size_t node_count = 0;
  Arena<BxmlAttr> attributes;
  Arena<float> numbers;
  Arena<char> texts;
};

// ---- the records ----

BxmlValue::BxmlValue(std::string_view text, std::span<const float> numbers)
    : text_(text.data()),
      numbers_(numbers.data()),
      text_size_(static_cast<std::uint32_t>(text.size())),
      number_count_(static_cast<std::uint32_t>(numbers.size())) {
  ZK_INVARIANT(text.size() <= std::numeric_limits<std::uint32_t>::max() &&
                   numbers.size() <= std::numeric_limits<std::uint32_t>::max(),
               "bxml: a value of {} bytes and {} numbers", text.size(), numbers.size());
}

const SharedText& BxmlNode::name() const { return name_ ? *name_ : kNoName; }

const BxmlNode& BxmlDocument::root() const {
  static const BxmlNode kEmpty;
  return storage_ ? *root_ : kEmpty;
}

BxmlDocument BxmlDocument::subtree(const BxmlNode& node) const {
  const std::less<const BxmlNode*> before;
  ZK_INVARIANT(
      storage_ && !before(&node, storage_->nodes.get()) && before(&node, storage_->nodes.get() + storage_->node_count),
      "bxml: subtree of an element of another document");
  BxmlDocument out;
  out.storage_ = storage_;
  out.root_ = &node;
  return out;
}

// ---- lookups and conversions ----

const BxmlValue* attr(const BxmlNode& node, std::string_view name) {
  for (const BxmlAttr& a : node.attributes()) {
    if (a.name() == name) return &a.value();
  }
  return nullptr;
}

const BxmlNode* find_named(std::span<const BxmlNode> nodes, std::string_view name) {
  for (const BxmlNode& n : nodes) {
    if (n.name() == name) return &n;
  }
  return nullptr;
}

const BxmlNode* child(const BxmlNode& node, std::string_view name) { return find_named(node.children(), name); }

std::optional<std::uint64_t> value_index(const BxmlValue& value) {
  if (value.numbers().empty()) return std::nullopt;
  const float f = value.numbers().front();
  if (!(f > 0.0f)) return 0;  // NaN, zero and negatives
  if (f >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(f);
}

std::optional<std::int64_t> value_i64(const BxmlValue& value) {
  if (value.numbers().empty()) return std::nullopt;
  const float f = value.numbers().front();
  if (std::isnan(f)) return 0;
  if (f >= 9223372036854775808.0f) return std::numeric_limits<std::int64_t>::max();
  if (f <= -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

std::optional<std::int32_t> value_i32(const BxmlValue& value) {
  if (value.numbers().empty()) return std::nullopt;
  const float f = value.numbers().front();
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

std::int64_t parse_int_text(std::string_view text) {
  text = base::trim_ascii(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return 0;
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return v;
}

// ---- reading ----

namespace bxml_detail {

struct Builder {
  using Storage = BxmlDocument::Storage;

  // The longest six-digit text of a finite f32: 39 integer digits, the point, six decimals and a sign.
  static constexpr std::size_t kFloatTextMax = 47;
  static constexpr std::size_t kIntTextMax = 20;
  static constexpr std::uint64_t kMaxRun = std::numeric_limits<std::uint32_t>::max();

  static bool ascii(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080u) return false;
    }
    for (; i < bytes.size(); ++i) {
      if (bytes[i] & 0x80) return false;
    }
    return true;
  }

  static void set_text(BxmlValue& v, const char* text, std::size_t size) {
    v.text_ = text;
    v.text_size_ = static_cast<std::uint32_t>(size);
  }

  static void copy_text(Storage& s, BxmlValue& v, std::string_view text) {
    if (text.empty()) return;
    char* out = s.texts.allocate(text.size());
    std::memcpy(out, text.data(), text.size());
    set_text(v, out, text.size());
  }

  template <class Int>
  static void int_text(Storage& s, BxmlValue& v, Int i) {
    char* out = s.texts.allocate(kIntTextMax);
    const auto [end, ec] = std::to_chars(out, out + kIntTextMax, i);
    ZK_INVARIANT(ec == std::errc(), "bxml: integer text of {} does not fit", i);
    s.texts.give_back(static_cast<std::size_t>(out + kIntTextMax - end));
    set_text(v, out, static_cast<std::size_t>(end - out));
  }

  // Fixed notation with six decimals, rounded from the exact binary value.
  static void float_text(Storage& s, BxmlValue& v, float f) {
    if (std::isnan(f)) return set_text(v, "NaN", 3);
    if (std::isinf(f)) return f > 0 ? set_text(v, "inf", 3) : set_text(v, "-inf", 4);
    char* out = s.texts.allocate(kFloatTextMax);
    const auto [end, ec] = std::to_chars(out, out + kFloatTextMax, static_cast<double>(f), std::chars_format::fixed, 6);
    ZK_INVARIANT(ec == std::errc(), "bxml: float text of {} does not fit", f);
    s.texts.give_back(static_cast<std::size_t>(out + kFloatTextMax - end));
    set_text(v, out, static_cast<std::size_t>(end - out));
  }

  static void one_number(Storage& s, BxmlValue& v, float f, bool keep_numbers) {
    if (!keep_numbers) return;
    float* out = s.numbers.allocate(1);
    *out = f;
    v.numbers_ = out;
    v.number_count_ = 1;
  }

  // One value record: the type byte and its payload. An element's own value keeps only its text.
  static ReadResult<BxmlValue> read_bxml_value(ByteReader& r, Storage& s, bool keep_numbers) {
    ZK_TRY(type, r.read_u8());
    BxmlValue v;
    switch (*type) {
      case 0:
        break;
      case 1: {
        ZK_TRY(bytes, r.take_cstr());
        // Only a text of gigabytes could outgrow a value's size field: it is refused like an oversized array.
        if (ascii(*bytes)) {
          if (bytes->size() > kMaxRun) return r.count_out_of_range(bytes->size());
          copy_text(s, v, {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
        } else {
          const std::string decoded = utf8_lossy(*bytes);
          if (decoded.size() > kMaxRun) return r.count_out_of_range(decoded.size());
          copy_text(s, v, decoded);
        }
        break;
      }
      case 2:
      case 4: {
        ZK_TRY(i, r.read_i32());
        int_text(s, v, *i);
        one_number(s, v, static_cast<float>(*i), keep_numbers);
        break;
      }
      case 3: {
        ZK_TRY(b, r.read_u8());
        int_text(s, v, static_cast<unsigned>(*b));
        one_number(s, v, static_cast<float>(*b), keep_numbers);
        break;
      }
      case 5: {
        ZK_TRY(f, r.read_f32());
        float_text(s, v, *f);
        one_number(s, v, *f, keep_numbers);
        break;
      }
      case 6: {
        ZK_TRY(n, r.read_u32());
        ZK_TRY(raw, r.take_array(*n, sizeof(float)));
        if (keep_numbers && *n != 0) {
          float* out = s.numbers.allocate(*n);
          std::memcpy(out, raw->data(), raw->size());
          v.numbers_ = out;
          v.number_count_ = *n;
        }
        break;
      }
      case 7:
      case 8: {
        ZK_TRY(i, r.read_i64());
        int_text(s, v, *i);
        one_number(s, v, static_cast<float>(*i), keep_numbers);
        break;
      }
      default:
        return unsupported(fmt::format("bxml: unknown value type {}", *type));
    }
    return v;
  }

  // A pool of names, then its placeholder: each name is decoded once and shared by every element or attribute
  // that bears it.
  static ReadResult<void> read_string_pool(ByteReader& r, std::vector<SharedText>& pool, std::string_view placeholder) {
    ZK_TRY(count, r.read_varint());
    if (*count > r.size()) return malformed("bxml: bad string pool");
    // Each text takes at least its zero byte, so what is left bounds the reservation.
    pool.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, r.remaining())) + 1);
    for (std::uint64_t i = 0; i < *count; ++i) {
      ZK_TRY(s, r.read_cstr());
      pool.emplace_back(*s);
    }
    pool.emplace_back(placeholder);
    return {};
  }

  static const SharedText* pool_name(const std::vector<SharedText>& pool, std::uint64_t index) {
    return &pool[static_cast<std::size_t>(std::min<std::uint64_t>(index, pool.size() - 1))];
  }

  static ReadResult<BxmlDocument> read(std::span<const std::uint8_t> image) {
    static constexpr std::uint8_t kMagic[4] = {0xC1, 0x59, 0x41, 0x0D};
    if (image.size() < 12 || std::memcmp(image.data(), kMagic, 4) != 0) return malformed("bxml: bad magic");
    ByteReader r(image, "bxml", 12);
    auto storage = std::make_shared<Storage>();
    Storage& s = *storage;

    ZK_TRY_VOID(read_string_pool(r, s.element_names, "node"));
    ZK_TRY_VOID(read_string_pool(r, s.attribute_names, "attr"));
    ZK_TRY_VOID(r.skip(8));

    ZK_TRY(count, r.read_varint());
    if (*count == 0 || *count > image.size()) return malformed("bxml: bad node count");
    const std::size_t n = static_cast<std::size_t>(*count);

    // Headers are two varints each: when the bytes left cannot hold them all, reading them fails, and that
    // failure is the document's; nothing of the count's size is allocated for it.
    if (n > r.remaining() / 2) {
      for (std::size_t i = 0; i < n; ++i) {
        ZK_TRY_VOID(r.read_varint());
        ZK_TRY_VOID(r.read_varint());
      }
      base::fatal("bxml: {} node headers read from fewer than {} bytes", n, 2 * n);
    }
    s.nodes = std::make_unique<BxmlNode[]>(n);
    s.node_count = n;
    BxmlNode* nodes = s.nodes.get();
    // The child counts wait in the elements until the tree is assembled.
    for (std::size_t i = 0; i < n; ++i) {
      ZK_TRY(name_index, r.read_varint());
      ZK_TRY(child_count, r.read_varint());
      nodes[i].name_ = pool_name(s.element_names, *name_index);
      nodes[i].child_count_ = static_cast<std::size_t>(*child_count);
    }

    for (std::size_t i = 0; i < n; ++i) {
      BxmlNode& node = nodes[i];
      ZK_TRY(attr_count, r.read_varint());
      // A count past the size field could only come from an image of gigabytes: it is as bad as any other.
      if (*attr_count > image.size() || *attr_count > kMaxRun) return malformed("bxml: bad attribute count");
      // Each attribute takes at least two bytes; when fewer are left the reading below fails, and the attributes
      // are not kept meanwhile.
      BxmlAttr* attributes = nullptr;
      if (*attr_count != 0 && *attr_count <= r.remaining() / 2) {
        attributes = s.attributes.allocate(static_cast<std::size_t>(*attr_count));
      }
      for (std::uint64_t a = 0; a < *attr_count; ++a) {
        ZK_TRY(name_index, r.read_varint());
        ZK_TRY(value, read_bxml_value(r, s, true));
        if (attributes) new (attributes + a) BxmlAttr(pool_name(s.attribute_names, *name_index), *value);
      }
      ZK_INVARIANT(attributes || *attr_count == 0, "bxml: {} attributes read from too few bytes", *attr_count);
      node.attributes_ = attributes;
      node.attribute_count_ = static_cast<std::uint32_t>(*attr_count);
      ZK_TRY(own, read_bxml_value(r, s, false));
      node.text_ = own->text_;
      node.text_size_ = own->text_size_;
    }

    // Child runs are consecutive stretches of the node list, assigned in node order.
    std::size_t start = 1;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t c = nodes[i].child_count_;
      if (c > n - start) return malformed("bxml: bad tree");
      // A run that starts at or before its own node would make the node its own descendant (and leave the rest
      // of the document unreachable): refuse it like any other miscount.
      if (c != 0 && start <= i) return malformed("bxml: bad tree");
      nodes[i].children_ = c != 0 ? nodes + start : nullptr;
      start += c;
    }
    if (start != n) return malformed("bxml: bad tree");

    BxmlDocument doc;
    doc.root_ = nodes;
    doc.storage_ = std::move(storage);
    return doc;
  }
};

}  // namespace bxml_detail

ReadResult<BxmlDocument> read_bxml(std::span<const std::uint8_t> image) { return bxml_detail::Builder::read(image); }

}  // namespace zarvok::formats
