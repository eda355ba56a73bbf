// The one JSON value of the system.
//
// Objects keep their members in document order; setting a key that is already there replaces its value in
// place (the member keeps its position). Numbers are kept as the exact text they were read or written as, so
// "1.50", "1e2" and 18446744073709551616 survive a round trip unchanged; typed accessors convert on demand.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zarvok::base {

class Json;

struct JsonMember;
using JsonArray = std::vector<Json>;
using JsonObject = std::vector<JsonMember>;

enum class JsonKind : std::uint8_t { null, boolean, number, string, array, object };

// A number as its text, e.g. "-12", "0.5", "1e400". Only the reader and the numeric constructors make these,
// so the text is always a valid JSON number.
struct JsonNumber {
  std::string text;
  friend bool operator==(const JsonNumber&, const JsonNumber&) = default;
};

class Json {
 public:
  // The constructors are defined below JsonMember: the value cannot be built before that type is complete.
  Json() noexcept;  // null
  Json(std::nullptr_t) noexcept;
  Json(bool b) noexcept;
  Json(int v);
  Json(long v);
  Json(long long v);
  Json(unsigned v);
  Json(unsigned long v);
  Json(unsigned long long v);
  // Doubles are written with the shortest text that reads back to the same value ("0.1", "1e+300", "2.0"
  // for integral values); NaN and infinities have no JSON form and become null.
  Json(double v);
  Json(JsonNumber n) noexcept;
  Json(std::string s) noexcept;
  Json(std::string_view s);
  Json(const char* s);
  Json(JsonArray a) noexcept;
  Json(JsonObject o) noexcept;

  // Copying, comparing, writing and destroying never recurse without bound, so a value nested far deeper
  // than the reader allows (built in code) cannot overflow the stack.
  Json(const Json& other);
  Json(Json&& other) noexcept = default;
  Json& operator=(const Json& other);
  Json& operator=(Json&& other) noexcept;
  ~Json();

  // A number from its text; std::nullopt when the text is not a JSON number.
  static std::optional<Json> number_from_text(std::string_view text);
  static Json array();
  static Json object();

  JsonKind kind() const { return value_.kind(); }
  bool is_null() const { return kind() == JsonKind::null; }
  bool is_bool() const { return kind() == JsonKind::boolean; }
  bool is_number() const { return kind() == JsonKind::number; }
  bool is_string() const { return kind() == JsonKind::string; }
  bool is_array() const { return kind() == JsonKind::array; }
  bool is_object() const { return kind() == JsonKind::object; }

  // Typed access; nullptr / std::nullopt when the kind differs or the number does not fit.
  const bool* as_bool() const { return value_.get_if<bool>(); }
  const JsonNumber* as_number() const { return value_.get_if<JsonNumber>(); }
  const std::string* as_string() const { return value_.get_if<std::string>(); }
  std::string* as_string() { return value_.get_if<std::string>(); }
  const JsonArray* as_array() const { return value_.get_if<JsonArray>(); }
  JsonArray* as_array() { return value_.get_if<JsonArray>(); }
  const JsonObject* as_object() const;
  // The members may be changed through this pointer, keys included, until the next set() on this value (ask
  // again after it).
  JsonObject* as_object();
  // Integers only from integral number texts ("3", "-7"; not "3.0" or "1e2") that fit the type.
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  // Any number, converted as strtod would (overflow gives infinity).
  std::optional<double> as_f64() const;

  // Object members. find() is nullptr when this is not an object or has no such key.
  const Json* find(std::string_view key) const;
  Json* find(std::string_view key);
  // Sets a member: replaces the value in place when the key exists, appends otherwise. A value that is not
  // an object (null included) becomes an empty object first. Returns the stored value. An object built by
  // set() key by key keeps an index of its keys once it is large, so building one takes linear time.
  Json& set(std::string key, Json value);
  // Removes a member; false when there was none.
  bool erase(std::string_view key);
  // Array elements and object members; 0 for scalars.
  std::size_t size() const;
  // Appends to an array (a value that is not an array, null included, becomes an empty array first).
  Json& push_back(Json value);

  // Lookup by key path: members and array indexes separated by '/', e.g. "weapons/3/name". An empty path is
  // this value. A segment on an array must be a decimal index.
  const Json* at_path(std::string_view path) const;

  // Same kinds, same number texts, same strings, same elements, same members in the same order.
  friend bool operator==(const Json& a, const Json& b);

 private:
  // Destroys the elements or members of a non-empty container, recursing only to a bounded depth.
  void release_children() noexcept;
  static JsonNumber signed_number(long long v);
  static JsonNumber unsigned_number(unsigned long long v);
  // The reader builds values in place.
  friend struct JsonReaderAccess;

  // Where each key of a large object sits (defined with the reader, which keeps the same kind of index).
  class KeyIndex;
  struct KeyIndexDeleter {
    void operator()(KeyIndex* index) const noexcept;
  };
  // An object's members, and the index set() keeps of them once there are many. A copy has no index, and
  // the index takes no part in comparisons.
  struct Object {
    JsonObject members;
    std::unique_ptr<KeyIndex, KeyIndexDeleter> index;

    // Defined below JsonMember, which the members' vector needs complete.
    Object() noexcept;
    Object(JsonObject m) noexcept;
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();
    static bool same_members(const Object& a, const Object& b);
    friend bool operator==(const Object& a, const Object& b) { return same_members(a, b); }
  };
  // The position of `key` among the members, through the index when it is current; npos when absent.
  std::size_t member_position(std::string_view key) const;

  // One of the six kinds, tagged by its JsonKind: a union rather than a std::variant so that making, moving
  // and destroying a value (millions of times for a large document) is a switch on the tag in line. Like a
  // std::variant, a value moved from keeps its kind (an empty string or container).
  class Value {
   public:
    Value() noexcept {}
    template <typename T, typename... Args>
    explicit Value(std::in_place_type_t<T>, Args&&... args) {
      construct<T>(std::forward<Args>(args)...);
    }
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { destroy(); }

    JsonKind kind() const { return kind_; }
    template <typename T>
    T* get_if() noexcept {
      return kind_ == kind_of<T>() ? slot<T>() : nullptr;
    }
    template <typename T>
    const T* get_if() const noexcept {
      return kind_ == kind_of<T>() ? const_cast<Value*>(this)->slot<T>() : nullptr;
    }
    // The value as T, which it must hold.
    template <typename T>
    T& get() noexcept {
      return *slot<T>();
    }
    template <typename T>
    const T& get() const noexcept {
      return *const_cast<Value*>(this)->slot<T>();
    }
    // Gives the new value (nothing for null).
    template <typename T, typename... Args>
    decltype(auto) emplace(Args&&... args) {
      destroy();
      construct<T>(std::forward<Args>(args)...);
      if constexpr (!std::is_same_v<T, std::nullptr_t>) return *slot<T>();
    }
    void swap(Value& other) noexcept;
    // Same kind and equal contents.
    static bool same(const Value& a, const Value& b);
    friend bool operator==(const Value& a, const Value& b) { return same(a, b); }

   private:
    template <typename T>
    static constexpr JsonKind kind_of() {
      if constexpr (std::is_same_v<T, std::nullptr_t>) return JsonKind::null;
      if constexpr (std::is_same_v<T, bool>) return JsonKind::boolean;
      if constexpr (std::is_same_v<T, JsonNumber>) return JsonKind::number;
      if constexpr (std::is_same_v<T, std::string>) return JsonKind::string;
      if constexpr (std::is_same_v<T, JsonArray>) return JsonKind::array;
      if constexpr (std::is_same_v<T, Object>) return JsonKind::object;
    }
    template <typename T>
    T* slot() noexcept {
      if constexpr (std::is_same_v<T, bool>) return &boolean_;
      if constexpr (std::is_same_v<T, JsonNumber>) return &number_;
      if constexpr (std::is_same_v<T, std::string>) return &string_;
      if constexpr (std::is_same_v<T, JsonArray>) return &array_;
      if constexpr (std::is_same_v<T, Object>) return &object_;
    }
    template <typename T, typename... Args>
    void construct(Args&&... args) {
      if constexpr (!std::is_same_v<T, std::nullptr_t>) std::construct_at(slot<T>(), std::forward<Args>(args)...);
      kind_ = kind_of<T>();
    }
    // Leaves null.
    void destroy() noexcept;

    union {
      bool boolean_;
      JsonNumber number_;
      std::string string_;
      JsonArray array_;
      Object object_;
    };
    JsonKind kind_ = JsonKind::null;
  };

  Value value_;
};

struct JsonMember {
  std::string key;
  Json value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline Json::Object::Object() noexcept = default;
inline Json::Object::Object(JsonObject m) noexcept : members(std::move(m)) {}
inline Json::Object::Object(const Object& other) : members(other.members) {}
inline Json::Object::Object(Object&& other) noexcept = default;
inline Json::Object& Json::Object::operator=(Object&& other) noexcept = default;
inline Json::Object::~Object() = default;
inline bool Json::Object::same_members(const Object& a, const Object& b) { return a.members == b.members; }

inline void Json::Value::destroy() noexcept {
  switch (kind_) {
    case JsonKind::null:
    case JsonKind::boolean:
      break;
    case JsonKind::number:
      std::destroy_at(&number_);
      break;
    case JsonKind::string:
      std::destroy_at(&string_);
      break;
    case JsonKind::array:
      std::destroy_at(&array_);
      break;
    case JsonKind::object:
      std::destroy_at(&object_);
      break;
  }
  kind_ = JsonKind::null;
}
inline Json::Value::Value(Value&& other) noexcept {
  switch (other.kind_) {
    case JsonKind::null:
      break;
    case JsonKind::boolean:
      construct<bool>(other.boolean_);
      break;
    case JsonKind::number:
      construct<JsonNumber>(std::move(other.number_));
      break;
    case JsonKind::string:
      construct<std::string>(std::move(other.string_));
      break;
    case JsonKind::array:
      construct<JsonArray>(std::move(other.array_));
      break;
    case JsonKind::object:
      construct<Object>(std::move(other.object_));
      break;
  }
}
inline Json::Value& Json::Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    destroy();
    std::construct_at(this, std::move(other));
  }
  return *this;
}
inline Json::Value::Value(const Value& other) {
  switch (other.kind_) {
    case JsonKind::null:
      break;
    case JsonKind::boolean:
      construct<bool>(other.boolean_);
      break;
    case JsonKind::number:
      construct<JsonNumber>(other.number_);
      break;
    case JsonKind::string:
      construct<std::string>(other.string_);
      break;
    case JsonKind::array:
      construct<JsonArray>(other.array_);
      break;
    case JsonKind::object:
      construct<Object>(other.object_);
      break;
  }
}
inline Json::Value& Json::Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}
inline void Json::Value::swap(Value& other) noexcept {
  Value taken(std::move(other));
  other = std::move(*this);
  *this = std::move(taken);
}
inline bool Json::Value::same(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonKind::null:
      return true;
    case JsonKind::boolean:
      return a.boolean_ == b.boolean_;
    case JsonKind::number:
      return a.number_ == b.number_;
    case JsonKind::string:
      return a.string_ == b.string_;
    case JsonKind::array:
      return a.array_ == b.array_;
    case JsonKind::object:
      return a.object_ == b.object_;
  }
  return false;
}

inline Json::Json() noexcept = default;
inline Json::Json(std::nullptr_t) noexcept {}
inline Json::Json(bool b) noexcept : value_(std::in_place_type<bool>, b) {}
inline Json::Json(int v) : value_(std::in_place_type<JsonNumber>, signed_number(v)) {}
inline Json::Json(long v) : value_(std::in_place_type<JsonNumber>, signed_number(v)) {}
inline Json::Json(long long v) : value_(std::in_place_type<JsonNumber>, signed_number(v)) {}
inline Json::Json(unsigned v) : value_(std::in_place_type<JsonNumber>, unsigned_number(v)) {}
inline Json::Json(unsigned long v) : value_(std::in_place_type<JsonNumber>, unsigned_number(v)) {}
inline Json::Json(unsigned long long v) : value_(std::in_place_type<JsonNumber>, unsigned_number(v)) {}
inline Json::Json(JsonNumber n) noexcept : value_(std::in_place_type<JsonNumber>, std::move(n)) {}
inline Json::Json(std::string s) noexcept : value_(std::in_place_type<std::string>, std::move(s)) {}
inline Json::Json(std::string_view s) : value_(std::in_place_type<std::string>, s) {}
inline Json::Json(const char* s) : value_(std::in_place_type<std::string>, s) {}
inline Json::Json(JsonArray a) noexcept : value_(std::in_place_type<JsonArray>, std::move(a)) {}
inline Json::Json(JsonObject o) noexcept : value_(std::in_place_type<Object>, std::move(o)) {}
inline Json::~Json() {
  if (value_.kind() >= JsonKind::array) release_children();
}
inline const JsonObject* Json::as_object() const {
  const Object* o = value_.get_if<Object>();
  return o ? &o->members : nullptr;
}
inline Json Json::array() { return Json(JsonArray{}); }
inline Json Json::object() { return Json(JsonObject{}); }

// ---- reading ----

struct JsonReadOptions {
  bool refuse_duplicate_keys = false;  // otherwise a repeated key replaces the earlier value in place
  std::size_t max_depth = 512;         // nesting of arrays and objects
};

struct JsonError {
  enum class Kind : std::uint8_t {
    Syntax,        // not JSON: the grammar, UTF-8, an escape, what follows the document
    DuplicateKey,  // a repeated key where repeated keys are refused
    TooDeep,       // arrays and objects nested past the limit
  };
  std::string message;     // e.g. "Missing a comma or ']' after an array element."
  std::size_t offset = 0;  // byte offset of the error
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in bytes
  Kind kind = Kind::Syntax;
  // "line L, column C: message"
  std::string to_string() const;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// Reads one JSON document (white space around it allowed, nothing else after it). The input may hold any
// bytes, NUL included; strings must be valid UTF-8 (a \u escape of a lone surrogate is an error). Numbers of
// any size or precision are read as their text: 1e400 and a 400-digit integer are kept as written (as_f64
// gives infinity for the first), never refused and never rounded. Work and stack use do not grow with the
// nesting beyond max_depth, and objects with many members are read in linear time.
std::expected<Json, JsonError> json_parse(std::string_view text, const JsonReadOptions& options = {});

// ---- writing ----

struct JsonWriteOptions {
  // Escape DEL and every non-ASCII code point as \uXXXX (surrogate pairs above U+FFFF), so the text is
  // printable ASCII, as Python's json.dumps writes it by default.
  bool ensure_ascii = false;
  bool escape_slash = false;  // write '/' as "\/"
  std::string_view item_separator = ",";
  std::string_view key_separator = ":";
  // Replaces the whole string escaper (quotes included) when set: appends the JSON text of `s` to `out`.
  void (*escape_string)(std::string& out, std::string_view s) = nullptr;
};

// Compact text (no white space beyond the separators). Number texts are written as stored. Bytes of a string
// that are not valid UTF-8 (possible only in values built in code) are written as U+FFFD.
std::string json_write(const Json& value, const JsonWriteOptions& options = {});
void json_write_to(std::string& out, const Json& value, const JsonWriteOptions& options = {});
// Appends a quoted, escaped JSON string (the default escaper: \" \\ \b \f \n \r \t, other controls as \u00XX).
void json_escape_string(std::string& out, std::string_view s, const JsonWriteOptions& options = {});

}  // namespace zarvok::base

// Prints "line L, column C: message".
template <>
struct fmt::formatter<zarvok::base::JsonError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zarvok::base::JsonError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
