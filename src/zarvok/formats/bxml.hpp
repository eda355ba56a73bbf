// Binary XML ("bxml"): an element tree with two string pools, varint counts and typed values.
//
// Element and attribute names come from the document's pools and are shared, not copied, by every node that
// bears them: a tree costs memory in proportion to its file, however often a long name is used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarvok/formats/reader.hpp"
#include "zarvok/formats/shared_text.hpp"

namespace zarvok::formats {

// A typed value: its text form and, for numeric types, its numbers.
struct BxmlValue {
  std::string text;
  std::vector<float> numbers;
};

struct BxmlAttr {
  SharedText name;
  BxmlValue value;
};

// One element. Copying is deep; copying and destruction walk the tree without recursion, so documents of any
// depth are safe.
struct BxmlNode {
  SharedText name;
  std::string text;
  std::vector<BxmlAttr> attributes;
  std::vector<BxmlNode> children;

  BxmlNode() = default;
  BxmlNode(const BxmlNode& other);
  BxmlNode(BxmlNode&&) noexcept = default;
  BxmlNode& operator=(const BxmlNode& other);
  BxmlNode& operator=(BxmlNode&& other) noexcept;
  ~BxmlNode();
};

// Parses a whole file image; no partial tree is returned on failure.
ReadResult<BxmlNode> read_bxml(std::span<const std::uint8_t> image);

// The value of the first attribute with that exact name, or null.
const BxmlValue* attr(const BxmlNode& node, std::string_view name);
// The first direct child with that exact name, or null.
const BxmlNode* child(const BxmlNode& node, std::string_view name);
// The first element with that exact name in a list of siblings, or null.
const BxmlNode* find_named(std::span<const BxmlNode> nodes, std::string_view name);

// Conversions callers apply to values.
// The first number as an unsigned index: NaN and negatives give 0, values past the range saturate.
std::optional<std::uint64_t> value_index(const BxmlValue& value);
// The first number as a signed 64-bit integer with saturation (NaN gives 0).
std::optional<std::int64_t> value_i64(const BxmlValue& value);
// The first number as i32 with saturation (NaN gives 0).
std::optional<std::int32_t> value_i32(const BxmlValue& value);
// Text trimmed of white space, then a signed decimal with optional sign; 0 when invalid or out of range.
std::int64_t parse_int_text(std::string_view text);

}  // namespace zarvok::formats
