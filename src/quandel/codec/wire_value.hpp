// WireValue: the value of one field of a call, as the game hands it to the codec and as the decoder gives it
// back. The arguments of one call are a std::vector<WireValue>, one per field of the call's protocol, in the
// catalogue's field order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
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
using WireBytes = std::vector<std::uint8_t>;
struct WireList {
  std::vector<WireValue> items;
  friend bool operator==(const WireList&, const WireList&) = default;
};
struct WireStruct {
  std::vector<WireValue> fields;
  friend bool operator==(const WireStruct&, const WireStruct&) = default;
};

class WireValue {
 public:
  // The alternatives are in tag order: data.index() == tag.
  using Data = std::variant<std::int64_t, std::uint64_t, double, std::string, WireBytes, WireVector2, WireVector3,
                            WireRotation, WireList, WireStruct>;

  WireValue() : data(std::int64_t{0}) {}
  explicit WireValue(Data d) : data(std::move(d)) {}
  // Builds the alternative of tag I in place, e.g. WireValue(std::in_place_index<1>, 5u) is UInt 5.
  template <std::size_t I, typename... Args>
  explicit WireValue(std::in_place_index_t<I>, Args&&... args)
      : data(std::in_place_index<I>, std::forward<Args>(args)...) {}

  static WireValue Int(std::int64_t v) { return WireValue(Data(std::in_place_index<0>, v)); }
  static WireValue UInt(std::uint64_t v) { return WireValue(Data(std::in_place_index<1>, v)); }
  static WireValue Float(double v) { return WireValue(Data(std::in_place_index<2>, v)); }
  static WireValue Text(std::string v) { return WireValue(Data(std::in_place_index<3>, std::move(v))); }
  static WireValue Bytes(WireBytes v) { return WireValue(Data(std::in_place_index<4>, std::move(v))); }
  static WireValue Vector2(float x, float y) { return WireValue(Data(WireVector2{x, y})); }
  static WireValue Vector3(float x, float y, float z) { return WireValue(Data(WireVector3{x, y, z})); }
  static WireValue Rotation(float x, float y, float z, float w) { return WireValue(Data(WireRotation{x, y, z, w})); }
  static WireValue List(std::vector<WireValue> items) { return WireValue(Data(WireList{std::move(items)})); }
  static WireValue Struct(std::vector<WireValue> fields) { return WireValue(Data(WireStruct{std::move(fields)})); }

  WireKind kind() const { return static_cast<WireKind>(data.index()); }
  std::uint8_t tag() const { return static_cast<std::uint8_t>(data.index()); }

  // Typed access: nullptr when the value is of another kind.
  const std::int64_t* as_int() const { return std::get_if<0>(&data); }
  const std::uint64_t* as_uint() const { return std::get_if<1>(&data); }
  const double* as_float() const { return std::get_if<2>(&data); }
  const std::string* as_text() const { return std::get_if<3>(&data); }
  const WireBytes* as_bytes() const { return std::get_if<4>(&data); }
  const WireVector2* as_vector2() const { return std::get_if<5>(&data); }
  const WireVector3* as_vector3() const { return std::get_if<6>(&data); }
  const WireRotation* as_rotation() const { return std::get_if<7>(&data); }
  // The elements of a List.
  const std::vector<WireValue>* as_list() const {
    auto* l = std::get_if<8>(&data);
    return l ? &l->items : nullptr;
  }
  std::vector<WireValue>* as_list() {
    auto* l = std::get_if<8>(&data);
    return l ? &l->items : nullptr;
  }
  // The field values of a Struct.
  const std::vector<WireValue>* as_struct() const {
    auto* s = std::get_if<9>(&data);
    return s ? &s->fields : nullptr;
  }
  std::vector<WireValue>* as_struct() {
    auto* s = std::get_if<9>(&data);
    return s ? &s->fields : nullptr;
  }

  friend bool operator==(const WireValue&, const WireValue&) = default;

  Data data;
};

// The name of a kind: "Int", "UInt", "Float", "Text", "Bytes", "Vector2", "Vector3", "Rotation", "List", "Struct".
constexpr const char* wire_kind_name(WireKind k) {
  constexpr const char* names[] = {"Int",     "UInt",    "Float",    "Text", "Bytes",
                                   "Vector2", "Vector3", "Rotation", "List", "Struct"};
  return names[static_cast<std::uint8_t>(k)];
}

}  // namespace quandel::codec
