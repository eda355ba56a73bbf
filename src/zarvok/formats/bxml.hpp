// Binary XML ("bxml"): an element tree with two string pools, varint counts and typed values.
//
// A read document is flat and immutable: one array of elements, each naming its children as a run of that array,
// and the attributes, texts and numbers of all elements in a few shared blocks. Elements, attributes and values
// are views into their document: they stay valid as long as the document (or any copy of it) lives.
//
// Element and attribute names come from the document's pools and are shared, not copied, by every element that
// bears them: a tree costs memory in proportion to its file, however often a long name is used.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "zarvok/formats/reader.hpp"
#include "zarvok/formats/shared_text.hpp"

namespace zarvok::formats {

namespace bxml_detail {
struct Builder;
}

// A typed value: its text form and, for numeric types, its numbers.
class BxmlValue {
 public:
  BxmlValue() = default;
  // A value over text and numbers that the caller keeps alive.
  BxmlValue(std::string_view text, std::span<const float> numbers);

  std::string_view text() const { return {text_, text_size_}; }
  std::span<const float> numbers() const { return {numbers_, number_count_}; }

 private:
  friend struct bxml_detail::Builder;
  const char* text_ = "";
  const float* numbers_ = nullptr;
  std::uint32_t text_size_ = 0;
  std::uint32_t number_count_ = 0;
};

class BxmlAttr {
 public:
  const SharedText& name() const { return *name_; }
  const BxmlValue& value() const { return value_; }

 private:
  friend struct bxml_detail::Builder;
  BxmlAttr(const SharedText* name, BxmlValue value) : name_(name), value_(value) {}
  const SharedText* name_;
  BxmlValue value_;
};

// One element. Elements live in their document and are not copied on their own; copy the document instead.
class BxmlNode {
 public:
  // An element with no name, text, attributes or children.
  BxmlNode() = default;
  BxmlNode(const BxmlNode&) = delete;
  BxmlNode& operator=(const BxmlNode&) = delete;

  const SharedText& name() const;
  std::string_view text() const { return {text_, text_size_}; }
  std::span<const BxmlAttr> attributes() const { return {attributes_, attribute_count_}; }
  std::span<const BxmlNode> children() const { return {children_, child_count_}; }

 private:
  friend struct bxml_detail::Builder;
  const SharedText* name_ = nullptr;
  const char* text_ = "";
  const BxmlAttr* attributes_ = nullptr;
  const BxmlNode* children_ = nullptr;
  std::uint32_t text_size_ = 0;
  std::uint32_t attribute_count_ = 0;
  std::size_t child_count_ = 0;
};

// A read document, or an empty one (its root an empty element). Copies share the immutable storage, so a copy
// reads exactly like a deep copy, may outlive the original, and costs no allocation. Releasing a document frees
// a handful of blocks whatever its depth.
class BxmlDocument {
 public:
  BxmlDocument() = default;

  const BxmlNode& root() const;
  // A document that shares this one's storage and whose root is `node`, an element of this document.
  BxmlDocument subtree(const BxmlNode& node) const;

 private:
  friend struct bxml_detail::Builder;
  struct Storage;
  std::shared_ptr<const Storage> storage_;
  const BxmlNode* root_ = nullptr;
};

// Parses a whole file image; no partial tree is returned on failure. The document borrows nothing from the image.
ReadResult<BxmlDocument> read_bxml(std::span<const std::uint8_t> image);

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
