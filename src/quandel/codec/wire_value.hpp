// WireValue: the value of one field of a call, as the game hands it to the codec and as the decoder gives it
// back. The arguments of one call are one WireValue per field of the call's protocol, in the catalogue's field
// order.
//
// Layout and ownership. A WireValue is 24 bytes: its kind and a payload held in place (numbers, vectors,
// rotations) or a view of a run (text, bytes, the elements of a list, the field values of a structure). A
// value is either
//   - owning: built by the game through the factories below (Text, Bytes, List, Struct) or copied; it owns
//     its run on the heap and frees it when it ends, like a std::vector; or
//   - borrowed: made by the decoder. Its run lives in the arena of the DecodedMessage that holds it (a
//     list of blocks owned by the message, see wire.hpp); it frees nothing.
// A decoded message's values live exactly as long as the message (moving the message keeps them, as the
// arena moves with it). The message hands them out as `const`, so they can be read, encoded again or
// compared, never moved out: to keep a value beyond its message, copy it (`WireValue kept = msg.values[i];`),
// which always makes an owning deep copy on the heap.
//
// A list of structures whose fields are all single primitives ("plain" structures) is decoded as two
// arrays in the arena: the list's elements, one Struct each, and one flat array of all their field values,
// element after element; element i's fields are the i-th run of that array. Other lists and structures keep
// one array of values each, also in the arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quandel::codec {

class WireValue;

// The kinds, numbered by their tag.
enum class WireKind : std::uint8_t {
  Int = 0,       // signed 64-bit integer
  UInt = 1,      // unsigned 64-bit integer
  Float = 2,     // 64-bit float
  Text = 3,      // UTF-8 text
  Bytes = 4,     // byte string
  Vector2 = 5,   // two 32-bit floats x, y
  Vector3 = 6,   // three 32-bit floats x, y, z
  Rotation = 7,  // four 32-bit floats x, y, z, w (a quaternion)
  List = 8,      // ordered list of values
  Struct = 9,    // one value per field of a structure, in catalogue order
};

struct WireVector2 {
  float x = 0, y = 0;
  friend bool operator==(const WireVector2&, const WireVector2&) = default;
};
struct WireVector3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const WireVector3&, const WireVector3&) = default;
};
struct WireRotation {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(const WireRotation&, const WireRotation&) = default;
};
// A byte string as the game builds it; a value's bytes are read back as a std::span<const std::uint8_t>.
using WireBytes = std::vector<std::uint8_t>;

// The elements of a List or the field values of a Struct: a read-only run of values.
class WireItems {
 public:
  WireItems() = default;
  WireItems(const WireValue* data, std::size_t size) : data_(data), size_(size) {}

  const WireValue* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const WireValue* begin() const { return data_; }
  const WireValue* end() const;
  const WireValue& operator[](std::size_t i) const;
  const WireValue& front() const { return (*this)[0]; }
  operator std::span<const WireValue>() const;  // NOLINT(google-explicit-constructor): a view of the same run

  friend bool operator==(const WireItems& a, const WireItems& b);

 private:
  const WireValue* data_ = nullptr;
  std::size_t size_ = 0;
};

namespace detail {
struct WireValueAccess;
}

class WireValue {
 public:
  WireValue() noexcept { payload_.i = 0; }
  WireValue(const WireValue& other) { copy_from(other); }
  WireValue(WireValue&& other) noexcept : kind_(other.kind_), owning_(other.owning_), payload_(other.payload_) {
    other.kind_ = WireKind::Int;
    other.owning_ = false;
    other.payload_.i = 0;
  }
  WireValue& operator=(const WireValue& other) {
    if (this != &other) {
      WireValue copy(other);
      swap(copy);
    }
    return *this;
  }
  WireValue& operator=(WireValue&& other) noexcept {
    WireValue taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~WireValue() { release(); }

  static WireValue Int(std::int64_t v) {
    WireValue w(WireKind::Int);
    w.payload_.i = v;
    return w;
  }
  static WireValue UInt(std::uint64_t v) {
    WireValue w(WireKind::UInt);
    w.payload_.u = v;
    return w;
  }
  static WireValue Float(double v) {
    WireValue w(WireKind::Float);
    w.payload_.f = v;
    return w;
  }
  static WireValue Text(std::string_view v);
  static WireValue Bytes(const WireBytes& v) { return bytes_of(v); }
  static WireValue Vector2(float x, float y) {
    WireValue w(WireKind::Vector2);
    w.payload_.v2 = {x, y};
    return w;
  }
  static WireValue Vector3(float x, float y, float z) {
    WireValue w(WireKind::Vector3);
    w.payload_.v3 = {x, y, z};
    return w;
  }
  static WireValue Rotation(float x, float y, float z, float w_) {
    WireValue w(WireKind::Rotation);
    w.payload_.rot = {x, y, z, w_};
    return w;
  }
  static WireValue List(std::vector<WireValue> items) { return sequence(WireKind::List, std::move(items)); }
  static WireValue Struct(std::vector<WireValue> fields) { return sequence(WireKind::Struct, std::move(fields)); }

  WireKind kind() const { return kind_; }
  std::uint8_t tag() const { return static_cast<std::uint8_t>(kind_); }

  // Typed access: nullptr when the value is of another kind. The views point into this value's run.
  const std::int64_t* as_int() const { return kind_ == WireKind::Int ? &payload_.i : nullptr; }
  const std::uint64_t* as_uint() const { return kind_ == WireKind::UInt ? &payload_.u : nullptr; }
  const double* as_float() const { return kind_ == WireKind::Float ? &payload_.f : nullptr; }
  const std::string_view* as_text() const { return kind_ == WireKind::Text ? &payload_.text : nullptr; }
  const std::span<const std::uint8_t>* as_bytes() const { return kind_ == WireKind::Bytes ? &payload_.bytes : nullptr; }
  const WireVector2* as_vector2() const { return kind_ == WireKind::Vector2 ? &payload_.v2 : nullptr; }
  const WireVector3* as_vector3() const { return kind_ == WireKind::Vector3 ? &payload_.v3 : nullptr; }
  const WireRotation* as_rotation() const { return kind_ == WireKind::Rotation ? &payload_.rot : nullptr; }
  // The elements of a List.
  const WireItems* as_list() const { return kind_ == WireKind::List ? &payload_.items : nullptr; }
  // The field values of a Struct.
  const WireItems* as_struct() const { return kind_ == WireKind::Struct ? &payload_.items : nullptr; }

  // Same kind and same contents (element by element for lists and structures); owning and borrowed values
  // compare alike.
  friend bool operator==(const WireValue& a, const WireValue& b);

  void swap(WireValue& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(owning_, other.owning_);
    std::swap(payload_, other.payload_);
  }

 private:
  friend struct detail::WireValueAccess;

  explicit WireValue(WireKind k) noexcept : kind_(k) { payload_.i = 0; }
  static WireValue bytes_of(std::span<const std::uint8_t> v);
  static WireValue sequence(WireKind k, std::vector<WireValue> values);
  void copy_from(const WireValue& other);
  void release() noexcept {
    if (owning_) release_run();
  }
  void release_run() noexcept;

  union Payload {
    constexpr Payload() noexcept : items() {}  // every byte zero
    std::int64_t i;
    std::uint64_t u;
    double f;
    WireVector2 v2;
    WireVector3 v3;
    WireRotation rot;
    std::string_view text;
    std::span<const std::uint8_t> bytes;
    WireItems items;
  };

  WireKind kind_ = WireKind::Int;
  bool owning_ = false;  // the run (text, bytes, items) is this value's own heap block
  Payload payload_;
};
static_assert(sizeof(WireValue) == 24);

inline const WireValue* WireItems::end() const { return data_ + size_; }
inline const WireValue& WireItems::operator[](std::size_t i) const { return data_[i]; }
inline WireItems::operator std::span<const WireValue>() const { return {data_, size_}; }

namespace detail {
// How the decoder builds borrowed values over runs it placed in a message's arena.
struct WireValueAccess {
  static void set_float(WireValue& w, double d) {
    w.kind_ = WireKind::Float;
    w.payload_.f = d;
  }
  static void set_int(WireValue& w, std::int64_t i) {
    w.kind_ = WireKind::Int;
    w.payload_.i = i;
  }
  static void set_uint(WireValue& w, std::uint64_t u) {
    w.kind_ = WireKind::UInt;
    w.payload_.u = u;
  }
  static void set_text(WireValue& w, std::string_view v) {
    w.kind_ = WireKind::Text;
    w.payload_.text = v;
  }
  static void set_bytes(WireValue& w, std::span<const std::uint8_t> v) {
    w.kind_ = WireKind::Bytes;
    w.payload_.bytes = v;
  }
  static void set_vector2(WireValue& w, WireVector2 v) {
    w.kind_ = WireKind::Vector2;
    w.payload_.v2 = v;
  }
  static void set_vector3(WireValue& w, WireVector3 v) {
    w.kind_ = WireKind::Vector3;
    w.payload_.v3 = v;
  }
  static void set_rotation(WireValue& w, WireRotation v) {
    w.kind_ = WireKind::Rotation;
    w.payload_.rot = v;
  }
  static void set_items(WireValue& w, WireKind k, const WireValue* data, std::size_t size) {
    w.kind_ = k;
    w.payload_.items = WireItems(data, size);
  }
};
}  // namespace detail

// The name of a kind: "Int", "UInt", "Float", "Text", "Bytes", "Vector2", "Vector3", "Rotation", "List", "Struct".
constexpr const char* wire_kind_name(WireKind k) {
  constexpr const char* names[] = {"Int",     "UInt",    "Float",    "Text", "Bytes",
                                   "Vector2", "Vector3", "Rotation", "List", "Struct"};
  return names[static_cast<std::uint8_t>(k)];
}

}  // namespace quandel::codec
