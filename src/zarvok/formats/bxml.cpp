#include "zarvok/formats/bxml.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "base/check.hpp"
#include "base/strings.hpp"

namespace zarvok::formats {

// ---- BxmlNode: deep copy and destruction without recursion ----

namespace {

void copy_shallow(const BxmlNode& from, BxmlNode& to) {
  to.name = from.name;
  to.text = from.text;
  to.attributes = from.attributes;
}

void deep_copy(const BxmlNode& from, BxmlNode& to) {
  copy_shallow(from, to);
  std::vector<std::pair<const BxmlNode*, BxmlNode*>> pending{{&from, &to}};
  while (!pending.empty()) {
    auto [src, dst] = pending.back();
    pending.pop_back();
    // Reserve first so the addresses handed to `pending` stay valid.
    dst->children.reserve(src->children.size());
    for (const BxmlNode& c : src->children) {
      BxmlNode& copy = dst->children.emplace_back();
      copy_shallow(c, copy);
      if (!c.children.empty()) pending.emplace_back(&c, &copy);
    }
  }
}

// Takes every descendant out of its parent before the parent dies, so no destructor ever recurses.
void flatten_and_drop(std::vector<BxmlNode>&& children) {
  std::vector<BxmlNode> pending = std::move(children);
  while (!pending.empty()) {
    BxmlNode node = std::move(pending.back());
    pending.pop_back();
    for (BxmlNode& c : node.children) {
      if (c.children.empty()) continue;
      pending.push_back(std::move(c));
    }
    node.children.clear();
  }
}

}  // namespace

BxmlNode::BxmlNode(const BxmlNode& other) { deep_copy(other, *this); }

BxmlNode& BxmlNode::operator=(const BxmlNode& other) {
  if (this != &other) {
    BxmlNode copy(other);
    *this = std::move(copy);
  }
  return *this;
}

BxmlNode& BxmlNode::operator=(BxmlNode&& other) noexcept {
  if (this != &other) {
    std::vector<BxmlNode> old = std::move(children);
    name = std::move(other.name);
    text = std::move(other.text);
    attributes = std::move(other.attributes);
    children = std::move(other.children);
    other.children.clear();
    if (!old.empty()) flatten_and_drop(std::move(old));
  }
  return *this;
}

BxmlNode::~BxmlNode() {
  if (children.empty()) return;
  bool deep = false;
  for (const BxmlNode& c : children) {
    if (!c.children.empty()) {
      deep = true;
      break;
    }
  }
  if (deep) flatten_and_drop(std::move(children));
}

// ---- lookups and conversions ----

const BxmlValue* attr(const BxmlNode& node, std::string_view name) {
  for (const BxmlAttr& a : node.attributes) {
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

const BxmlNode* find_named(std::span<const BxmlNode> nodes, std::string_view name) {
  for (const BxmlNode& n : nodes) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

const BxmlNode* child(const BxmlNode& node, std::string_view name) { return find_named(node.children, name); }

std::optional<std::uint64_t> value_index(const BxmlValue& value) {
  if (value.numbers.empty()) return std::nullopt;
  const float f = value.numbers.front();
  if (!(f > 0.0f)) return 0;  // NaN, zero and negatives
  if (f >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(f);
}

std::optional<std::int64_t> value_i64(const BxmlValue& value) {
  if (value.numbers.empty()) return std::nullopt;
  const float f = value.numbers.front();
  if (std::isnan(f)) return 0;
  if (f >= 9223372036854775808.0f) return std::numeric_limits<std::int64_t>::max();
  if (f <= -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

std::optional<std::int32_t> value_i32(const BxmlValue& value) {
  if (value.numbers.empty()) return std::nullopt;
  const float f = value.numbers.front();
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

namespace {

std::string float_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt::format("{:.6f}", static_cast<double>(v));
}

ReadResult<BxmlValue> read_bxml_value(ByteReader& r, std::uint8_t type) {
  BxmlValue v;
  switch (type) {
    case 0:
      break;
    case 1: {
      ZK_TRY(s, r.read_cstr());
      v.text = std::move(*s);
      break;
    }
    case 2:
    case 4: {
      ZK_TRY(i, r.read_i32());
      v.text = fmt::format("{}", *i);
      v.numbers.push_back(static_cast<float>(*i));
      break;
    }
    case 3: {
      ZK_TRY(b, r.read_u8());
      v.text = fmt::format("{}", *b);
      v.numbers.push_back(static_cast<float>(*b));
      break;
    }
    case 5: {
      ZK_TRY(f, r.read_f32());
      v.text = float_text(*f);
      v.numbers.push_back(*f);
      break;
    }
    case 6: {
      ZK_TRY(n, r.read_u32());
      ZK_TRY(arr, r.read_f32_array(*n));
      v.numbers = std::move(*arr);
      break;
    }
    case 7:
    case 8: {
      ZK_TRY(i, r.read_i64());
      v.text = fmt::format("{}", *i);
      v.numbers.push_back(static_cast<float>(*i));
      break;
    }
    default:
      return unsupported(fmt::format("bxml: unknown value type {}", type));
  }
  return v;
}

// A pool of names: each is decoded once and then shared by every node or attribute that names it.
ReadResult<std::vector<SharedText>> read_string_pool(ByteReader& r) {
  ZK_TRY(count, r.read_varint());
  if (*count > r.size()) return malformed("bxml: bad string pool");
  std::vector<SharedText> pool;
  // Each text takes at least its zero byte, so what is left bounds the reservation.
  pool.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, r.remaining())));
  for (std::uint64_t i = 0; i < *count; ++i) {
    ZK_TRY(s, r.read_cstr());
    pool.emplace_back(*s);
  }
  return pool;
}

}  // namespace

ReadResult<BxmlNode> read_bxml(std::span<const std::uint8_t> image) {
  static constexpr std::uint8_t kMagic[4] = {0xC1, 0x59, 0x41, 0x0D};
  if (image.size() < 12 || std::memcmp(image.data(), kMagic, 4) != 0) return malformed("bxml: bad magic");
  ByteReader r(image, "bxml", 12);

  ZK_TRY(element_names, read_string_pool(r));
  ZK_TRY(attribute_names, read_string_pool(r));
  ZK_TRY_VOID(r.skip(8));

  ZK_TRY(count, r.read_varint());
  if (*count == 0 || *count > image.size()) return malformed("bxml: bad node count");
  const std::uint64_t n = *count;

  // Names past the end of their pool.
  const SharedText node_placeholder("node");
  const SharedText attr_placeholder("attr");

  // Headers: two varints each, so the bytes left bound how many can really be there; the lists grow as they
  // are read instead of trusting the count.
  struct Header {
    std::uint64_t name_index;
    std::uint64_t child_count;
  };
  std::vector<Header> headers;
  headers.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, r.remaining() / 2)));
  for (std::uint64_t i = 0; i < n; ++i) {
    ZK_TRY(name_index, r.read_varint());
    ZK_TRY(child_count, r.read_varint());
    headers.push_back({*name_index, *child_count});
  }

  std::vector<BxmlNode> nodes;
  nodes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, r.remaining() / 2)));
  for (std::uint64_t i = 0; i < n; ++i) {
    BxmlNode& node = nodes.emplace_back();
    const std::uint64_t name_index = headers[i].name_index;
    node.name = name_index < element_names->size() ? (*element_names)[name_index] : node_placeholder;

    ZK_TRY(attr_count, r.read_varint());
    if (*attr_count > image.size()) return malformed("bxml: bad attribute count");
    node.attributes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*attr_count, r.remaining() / 2)));
    for (std::uint64_t a = 0; a < *attr_count; ++a) {
      ZK_TRY(attr_index, r.read_varint());
      ZK_TRY(type, r.read_u8());
      ZK_TRY(value, read_bxml_value(r, *type));
      node.attributes.push_back(
          BxmlAttr{*attr_index < attribute_names->size() ? (*attribute_names)[*attr_index] : attr_placeholder,
                   std::move(*value)});
    }
    ZK_TRY(type, r.read_u8());
    ZK_TRY(own, read_bxml_value(r, *type));
    node.text = std::move(own->text);
  }

  // Child runs are consecutive stretches of the node list, assigned in node order.
  std::vector<std::uint64_t> run_start(static_cast<std::size_t>(n));
  std::uint64_t start = 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t c = headers[i].child_count;
    if (c > n - start) return malformed("bxml: bad tree");
    // A run that starts at or before its own node would make the node its own descendant (and leave the rest
    // of the document unreachable): refuse it like any other miscount.
    if (c != 0 && start <= i) return malformed("bxml: bad tree");
    run_start[i] = start;
    start += c;
  }
  if (start != n) return malformed("bxml: bad tree");

  // Attach backwards: a node's run lies after it, so every child already holds its own subtree when moved.
  for (std::uint64_t i = n; i-- > 0;) {
    const std::uint64_t c = headers[i].child_count;
    if (c == 0) continue;
    BxmlNode& parent = nodes[i];
    parent.children.reserve(static_cast<std::size_t>(c));
    for (std::uint64_t k = run_start[i]; k < run_start[i] + c; ++k) parent.children.push_back(std::move(nodes[k]));
  }
  BxmlNode root = std::move(nodes[0]);
  return root;
}

}  // namespace zarvok::formats
