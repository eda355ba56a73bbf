#include "quandel/codec/wire.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "base/check.hpp"
#include "base/utf8.hpp"

namespace quandel::codec {

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- encoding ----

// Appends to a byte vector through a raw cursor; the vector is grown by doubling and cut to size by finish().
// Room the vector already has is used first, so a reused buffer is not grown again.
class Sink {
 public:
  explicit Sink(Bytes& out) : out_(out) {
    const std::size_t used = out.size();
    out.resize(std::max(out.capacity(), used + 256));
    cur_ = out.data() + used;
    end_ = out.data() + out.size();
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  static constexpr bool kBounded = false;

  // Moves the cursor past bytes written into room made by room().
  void advance_to(std::uint8_t* p) { cur_ = p; }

  // Cuts the vector to what was written.
  void finish() { out_.resize(static_cast<std::size_t>(cur_ - out_.data())); }

  [[gnu::always_inline]] inline std::uint8_t* room(std::size_t k) {
    if (static_cast<std::size_t>(end_ - cur_) < k) [[unlikely]]
      grow(k);
    return cur_;
  }
  [[gnu::always_inline]] inline void byte(std::uint8_t b) {
    std::uint8_t* p = room(1);
    *p = b;
    cur_ = p + 1;
  }
  [[gnu::always_inline]] inline void varint(std::uint64_t v) {
    std::uint8_t* p = room(10);
    while (v >= 0x80) {
      *p++ = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
    cur_ = p;
  }
  [[gnu::always_inline]] inline void f32(float f) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    std::uint8_t* p = room(4);
    std::memcpy(p, &bits, 4);  // the wire is little-endian, as is every target we build for
    cur_ = p + 4;
  }
  void f64(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    std::uint8_t* p = room(8);
    std::memcpy(p, &bits, 8);
    cur_ = p + 8;
  }
  void run(const void* data, std::size_t len) {
    varint(len);
    if (len == 0) return;
    std::uint8_t* p = room(len);
    std::memcpy(p, data, len);
    cur_ = p + len;
  }

 private:
  [[gnu::noinline]] void grow(std::size_t k) {
    const std::size_t used = static_cast<std::size_t>(cur_ - out_.data());
    out_.resize(std::max(out_.size() * 2, used + k + 64));
    cur_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  Bytes& out_;
  std::uint8_t* cur_;
  std::uint8_t* end_;
};

static_assert(std::endian::native == std::endian::little);

// Writes through a raw pointer into room the Sink has already made; only for values of bounded size.
struct Cursor {
  static constexpr bool kBounded = true;
  std::uint8_t* p;

  void byte(std::uint8_t b) { *p++ = b; }
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      *p++ = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
  }
  void f32(float f) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    std::memcpy(p, &bits, 4);
    p += 4;
  }
  void f64(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    std::memcpy(p, &bits, 8);
    p += 8;
  }
};

std::uint64_t zigzag(std::int64_t n) {
  return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}

bool finite(float f) { return std::isfinite(f); }

// One encoding; the first failure is kept in `error` with the field it names.
struct Encoder {
  const ProtocolCatalog& catalog;
  const CodecLimits& limits;
  Sink& out;
  EncodeError::Kind error = EncodeError::Kind::TypeMismatch;
  const Field* error_field = nullptr;

  bool fail(EncodeError::Kind k, const Field& f) {
    error = k;
    error_field = &f;
    return false;
  }

  bool field(const Field& f, const WireValue& v) {
    if (!f.list) return value(f, f.type, v);
    const WireItems* items = v.as_list();
    if (!items) return fail(EncodeError::Kind::TypeMismatch, f);
    if (items->size() > limits.max_list_len) return fail(EncodeError::Kind::OutOfRange, f);
    out.varint(items->size());
    if (f.type.is_structure()) {
      const Structure& s = catalog.structure(f.type);
      if (s.layout.most_bytes != 0) return plain_list(f, s, *items);
      for (const WireValue& item : *items) {
        if (!structure(f, s, item)) return false;
      }
    } else {
      for (const WireValue& item : *items) {
        if (!primitive(out, f, f.type.primitive, item)) return false;
      }
    }
    return true;
  }

  // A list of plain structures of bounded size: room is made for a run of elements at a time, and the run is
  // written with no further checks. Structures of up to eight fields get a loop of their own width, so that
  // each field position has its own branch on its type, which is the same for every element.
  bool plain_list(const Field& f, const Structure& s, const WireItems& items) {
    switch (s.layout.primitives.size()) {
      case 1:
        return plain_list_of<1>(f, s, items);
      case 2:
        return plain_list_of<2>(f, s, items);
      case 3:
        return plain_list_of<3>(f, s, items);
      case 4:
        return plain_list_of<4>(f, s, items);
      case 5:
        return plain_list_of<5>(f, s, items);
      case 6:
        return plain_list_of<6>(f, s, items);
      case 7:
        return plain_list_of<7>(f, s, items);
      case 8:
        return plain_list_of<8>(f, s, items);
      default:
        return plain_list_of<0>(f, s, items);
    }
  }

  // Width 0 stands for any width, read from the layout.
  template <std::size_t Width>
  [[gnu::noinline]] bool plain_list_of(const Field& f, const Structure& s, const WireItems& items) {
    constexpr std::size_t kRun = 256;
    const std::size_t most = s.layout.most_bytes;
    const PrimitiveType* const types = s.layout.primitives.data();
    const std::size_t width = Width != 0 ? Width : s.layout.primitives.size();
    const WireValue* item = items.begin();
    const WireValue* const last = items.end();
    while (item != last) {
      const WireValue* const run_end = item + std::min<std::size_t>(kRun, static_cast<std::size_t>(last - item));
      Cursor w{out.room(most * static_cast<std::size_t>(run_end - item))};
      for (; item != run_end; ++item) {
        const WireItems* values = item->as_struct();
        if (!values || values->size() != width) return fail(EncodeError::Kind::TypeMismatch, f);
        const WireValue* value_at = values->data();
        if constexpr (Width != 0) {
          const bool ok = [&]<std::size_t... J>(std::index_sequence<J...>) {
            return (primitive(w, s.fields[J], types[J], value_at[J]) && ...);
          }
          (std::make_index_sequence<Width>{});
          if (!ok) return false;
        } else {
          for (std::size_t j = 0; j < width; ++j) {
            if (!primitive(w, s.fields[j], types[j], value_at[j])) return false;
          }
        }
      }
      out.advance_to(w.p);
    }
    return true;
  }

  bool value(const Field& f, const FieldType& t, const WireValue& v) {
    return t.is_structure() ? structure(f, catalog.structure(t), v) : primitive(out, f, t.primitive, v);
  }

  bool structure(const Field& f, const Structure& s, const WireValue& v) {
    const WireItems* values = v.as_struct();
    if (!values || values->size() != s.fields.size()) return fail(EncodeError::Kind::TypeMismatch, f);
    return fields(s.fields, values->data());
  }

  // One value per field, in field order; single primitives are written here, the rest through field().
  bool fields(const std::vector<Field>& fs, const WireValue* value_at) {
    for (const Field& sf : fs) {
      const bool ok = (!sf.list && !sf.type.is_structure()) ? primitive(out, sf, sf.type.primitive, *value_at)
                                                            : field(sf, *value_at);
      if (!ok) return false;
      ++value_at;
    }
    return true;
  }

  // UInt, or an Int of 0 or more, at most `max`.
  template <typename W>
  [[gnu::always_inline]] inline bool unsigned_value(W& w, const Field& f, const WireValue& v, std::uint64_t max,
                                                    bool one_byte) {
    std::uint64_t u;
    if (const auto* p = v.as_uint()) {
      u = *p;
    } else if (const auto* i = v.as_int(); i && *i >= 0) {
      u = static_cast<std::uint64_t>(*i);
    } else {
      return fail(EncodeError::Kind::TypeMismatch, f);
    }
    if (u > max) return fail(EncodeError::Kind::OutOfRange, f);
    if (one_byte) {
      w.byte(static_cast<std::uint8_t>(u));
    } else {
      w.varint(u);
    }
    return true;
  }

  // Int, or a UInt of at most 2^63 - 1, within [min, max].
  template <typename W>
  [[gnu::always_inline]] inline bool signed_value(W& w, const Field& f, const WireValue& v, std::int64_t min,
                                                  std::int64_t max, bool one_byte) {
    std::int64_t i;
    if (const auto* p = v.as_int()) {
      i = *p;
    } else if (const auto* u = v.as_uint();
               u && *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      i = static_cast<std::int64_t>(*u);
    } else {
      return fail(EncodeError::Kind::TypeMismatch, f);
    }
    if (i < min || i > max) return fail(EncodeError::Kind::OutOfRange, f);
    if (one_byte) {
      w.byte(static_cast<std::uint8_t>(static_cast<std::int8_t>(i)));
    } else {
      w.varint(zigzag(i));
    }
    return true;
  }

  // Int, UInt and Float as a 64-bit float.
  static bool number(const WireValue& v, double& d) {
    switch (v.kind()) {
      case WireKind::Float:
        d = *v.as_float();
        return true;
      case WireKind::Int:
        d = static_cast<double>(*v.as_int());
        return true;
      case WireKind::UInt:
        d = static_cast<double>(*v.as_uint());
        return true;
      default:
        return false;
    }
  }

  // Writes through `w`: the Sink, or a Cursor over room already made for values of bounded size.
  template <typename W>
  [[gnu::always_inline]] inline bool primitive(W& w, const Field& f, PrimitiveType type, const WireValue& v) {
    switch (type) {
      case PrimitiveType::Uint8:
        return unsigned_value(w, f, v, 0xFF, true);
      case PrimitiveType::Uint16:
        return unsigned_value(w, f, v, 0xFFFF, false);
      case PrimitiveType::Uint32:
        return unsigned_value(w, f, v, 0xFFFFFFFFull, false);
      case PrimitiveType::Uint64:
        return unsigned_value(w, f, v, std::numeric_limits<std::uint64_t>::max(), false);
      case PrimitiveType::Int8:
        return signed_value(w, f, v, -128, 127, true);
      case PrimitiveType::Int16:
        return signed_value(w, f, v, -32768, 32767, false);
      case PrimitiveType::Int32:
        return signed_value(w, f, v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                            false);
      case PrimitiveType::Int64:
        return signed_value(w, f, v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                            false);
      case PrimitiveType::Float: {
        double d;
        if (!number(v, d)) return fail(EncodeError::Kind::TypeMismatch, f);
        const float x = static_cast<float>(d);
        if (!finite(x)) return fail(EncodeError::Kind::NotFinite, f);
        w.f32(x);
        return true;
      }
      case PrimitiveType::Double: {
        double d;
        if (!number(v, d)) return fail(EncodeError::Kind::TypeMismatch, f);
        if (!std::isfinite(d)) return fail(EncodeError::Kind::NotFinite, f);
        w.f64(d);
        return true;
      }
      case PrimitiveType::String: {
        const auto* s = v.as_text();
        if (!s) return fail(EncodeError::Kind::TypeMismatch, f);
        if (s->size() > limits.max_text_bytes) return fail(EncodeError::Kind::OutOfRange, f);
        // Unbounded values never go through a Cursor.
        if constexpr (W::kBounded) {
          return fail(EncodeError::Kind::TypeMismatch, f);
        } else {
          w.run(s->data(), s->size());
          return true;
        }
      }
      case PrimitiveType::Bytes: {
        const auto* b = v.as_bytes();
        if (!b) return fail(EncodeError::Kind::TypeMismatch, f);
        if (b->size() > limits.max_text_bytes) return fail(EncodeError::Kind::OutOfRange, f);
        // Unbounded values never go through a Cursor.
        if constexpr (W::kBounded) {
          return fail(EncodeError::Kind::TypeMismatch, f);
        } else {
          w.run(b->data(), b->size());
          return true;
        }
      }
      case PrimitiveType::Vector2: {
        const auto* p = v.as_vector2();
        if (!p) return fail(EncodeError::Kind::TypeMismatch, f);
        if (!finite(p->x) || !finite(p->y)) return fail(EncodeError::Kind::NotFinite, f);
        w.f32(p->x);
        w.f32(p->y);
        return true;
      }
      case PrimitiveType::Vector3: {
        const auto* p = v.as_vector3();
        if (!p) return fail(EncodeError::Kind::TypeMismatch, f);
        if (!finite(p->x) || !finite(p->y) || !finite(p->z)) return fail(EncodeError::Kind::NotFinite, f);
        w.f32(p->x);
        w.f32(p->y);
        w.f32(p->z);
        return true;
      }
      case PrimitiveType::Rotation: {
        const auto* p = v.as_rotation();
        if (!p) return fail(EncodeError::Kind::TypeMismatch, f);
        if (!finite(p->x) || !finite(p->y) || !finite(p->z) || !finite(p->w)) {
          return fail(EncodeError::Kind::NotFinite, f);
        }
        w.f32(p->x);
        w.f32(p->y);
        w.f32(p->z);
        w.f32(p->w);
        return true;
      }
    }
    return fail(EncodeError::Kind::TypeMismatch, f);
  }

  std::unexpected<EncodeError> error_value() const {
    return std::unexpected(EncodeError{error, error_field ? error_field->name : std::string(), 0, 0});
  }
};

}  // namespace

void write_varint(Bytes& out, std::uint64_t v) {
  Sink s(out);
  s.varint(v);
  s.finish();
}

std::string EncodeError::text() const {
  switch (kind) {
    case Kind::NoMessage:
      return fmt::format("no {} message in this direction", name);
    case Kind::ArgumentCount:
      return fmt::format("{} takes {} arguments, got {}", name, a, b);
    case Kind::TypeMismatch:
      return fmt::format("{}: value does not match its type", name);
    case Kind::OutOfRange:
      return fmt::format("{}: value out of range", name);
    case Kind::NotFinite:
      return fmt::format("{}: float is NaN or infinite", name);
    case Kind::TooLarge:
      return fmt::format("encoded message has {} bytes, more than the limit {}", a, b);
  }
  return {};
}

std::string encode_error_text(const EncodeError& e) { return e.text(); }

std::expected<void, EncodeError> encode_call(const ProtocolCatalog& catalog, const Protocol& protocol,
                                             std::span<const WireValue> args, const CodecLimits& limits, Bytes& out) {
  out.clear();
  if (args.size() != protocol.fields.size()) {
    return std::unexpected(
        EncodeError{EncodeError::Kind::ArgumentCount, protocol.name, protocol.fields.size(), args.size()});
  }
  {
    Sink sink(out);
    sink.byte(static_cast<std::uint8_t>(static_cast<std::uint8_t>(protocol.group) + 1));
    sink.varint(protocol.id);
    Encoder enc{catalog, limits, sink};
    if (!enc.fields(protocol.fields, args.data())) {
      out.clear();
      return enc.error_value();
    }
    sink.finish();
  }
  if (out.size() > limits.max_message_bytes) {
    const std::size_t size = out.size();
    out.clear();
    return std::unexpected(EncodeError{EncodeError::Kind::TooLarge, {}, size, limits.max_message_bytes});
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, EncodeError> encode_call(const ProtocolCatalog& catalog, Direction direction,
                                                                  Group group, std::string_view name,
                                                                  std::span<const WireValue> args,
                                                                  const CodecLimits& limits) {
  const Protocol* protocol = find_protocol(catalog, group, direction, name);
  if (!protocol) return std::unexpected(EncodeError{EncodeError::Kind::NoMessage, std::string(name), 0, 0});
  Bytes bytes;
  ZK_TRY_VOID(encode_call(catalog, *protocol, args, limits, bytes));
  return bytes;
}

std::expected<void, EncodeError> encode_field(const ProtocolCatalog& catalog, Bytes& out, const Field& field,
                                              const WireValue& value, const CodecLimits& limits) {
  const std::size_t before = out.size();
  Sink sink(out);
  Encoder enc{catalog, limits, sink};
  const bool ok = enc.field(field, value);
  sink.finish();
  if (!ok) {
    out.resize(before);
    return enc.error_value();
  }
  return {};
}

std::expected<void, EncodeError> encode_value(const ProtocolCatalog& catalog, Bytes& out, const Field& field,
                                              const FieldType& type, const WireValue& value,
                                              const CodecLimits& limits) {
  const std::size_t before = out.size();
  Sink sink(out);
  Encoder enc{catalog, limits, sink};
  const bool ok = enc.value(field, type, value);
  sink.finish();
  if (!ok) {
    out.resize(before);
    return enc.error_value();
  }
  return {};
}

WireValue default_value(const ProtocolCatalog& catalog, const FieldType& type) {
  if (type.is_structure()) {
    const Structure& s = catalog.structure(type);
    std::vector<WireValue> fields;
    fields.reserve(s.fields.size());
    for (const Field& f : s.fields) {
      fields.push_back(f.list ? WireValue::List({}) : default_value(catalog, f.type));
    }
    return WireValue::Struct(std::move(fields));
  }
  switch (type.primitive) {
    case PrimitiveType::Uint8:
    case PrimitiveType::Uint16:
    case PrimitiveType::Uint32:
    case PrimitiveType::Uint64:
      return WireValue::UInt(0);
    case PrimitiveType::Int8:
    case PrimitiveType::Int16:
    case PrimitiveType::Int32:
    case PrimitiveType::Int64:
      return WireValue::Int(0);
    case PrimitiveType::Float:
    case PrimitiveType::Double:
      return WireValue::Float(0.0);
    case PrimitiveType::String:
      return WireValue::Text({});
    case PrimitiveType::Bytes:
      return WireValue::Bytes({});
    case PrimitiveType::Vector2:
      return WireValue::Vector2(0, 0);
    case PrimitiveType::Vector3:
      return WireValue::Vector3(0, 0, 0);
    case PrimitiveType::Rotation:
      return WireValue::Rotation(0, 0, 0, 1);
  }
  return WireValue::UInt(0);
}

// ---- decoding ----

std::string DecodeError::text() const {
  switch (kind) {
    case Kind::EndsEarly:
      return "message ends early";
    case Kind::VarintTooLong:
      return "varint longer than 64 bits";
    case Kind::LengthExceeded:
      return fmt::format("length {} exceeds the limit {}", a, b);
    case Kind::NotUtf8:
      return "string is not UTF-8";
    case Kind::TrailingBytes:
      return fmt::format("{} unread bytes after the message", a);
    case Kind::NonFinite:
      return "float is NaN or infinite";
    case Kind::IntegerOutOfRange:
      return "integer out of range for its field";
    case Kind::UnknownGroup:
      return fmt::format("unknown message group {}", a);
    case Kind::UnknownMessage:
      return fmt::format("unknown message {} in group {}", a, b);
  }
  return {};
}

std::string decode_error_text(const DecodeError& e) { return e.text(); }

namespace {

using Access = detail::WireValueAccess;

// One decoding; the first failure is kept in `error`. Every value is built in its own slot, in room the
// arena made for the list, structure or message it belongs to; a slot is left unbuilt only when the decode
// fails, and then nothing reads it.
struct Decoder {
  const ProtocolCatalog& catalog;
  WireReader& r;
  WireArena& arena;
  DecodeError error{};

  bool fail(DecodeError::Kind k, std::uint64_t a = 0, std::uint64_t b = 0) {
    error = DecodeError{k, a, b};
    return false;
  }

  [[gnu::always_inline]] inline bool varint(std::uint64_t& v) {
    const std::uint8_t* p = r.input.data() + r.pos;
    const std::size_t left = r.remaining();
    // The common one-byte form first.
    if (left > 0 && p[0] < 0x80) {
      v = p[0];
      ++r.pos;
      return true;
    }
    std::uint64_t x = 0;
    for (std::size_t k = 0; k < 10; ++k) {
      if (k == left) return fail(DecodeError::Kind::EndsEarly);
      const std::uint8_t b = p[k];
      if (k == 9) {
        // The tenth byte holds bit 63 alone.
        if (b > 1) return fail(DecodeError::Kind::VarintTooLong);
        v = x | static_cast<std::uint64_t>(b) << 63;
        r.pos += 10;
        return true;
      }
      x |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
      if (!(b & 0x80)) {
        v = x;
        r.pos += k + 1;
        return true;
      }
    }
    return fail(DecodeError::Kind::VarintTooLong);  // not reached
  }

  [[gnu::always_inline]] inline bool f32(float& f) {
    if (r.remaining() < 4) return fail(DecodeError::Kind::EndsEarly);
    const std::uint8_t* p = r.input.data() + r.pos;
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    r.pos += 4;
    f = std::bit_cast<float>(bits);
    if (!std::isfinite(f)) return fail(DecodeError::Kind::NonFinite);
    return true;
  }

  // A length-prefixed run, checked against the text limit and the input before anything is copied.
  bool run(std::span<const std::uint8_t>& out) {
    std::uint64_t len;
    if (!varint(len)) return false;
    if (len > r.limits.max_text_bytes) return fail(DecodeError::Kind::LengthExceeded, len, r.limits.max_text_bytes);
    if (len > r.remaining()) return fail(DecodeError::Kind::EndsEarly);
    out = r.input.subspan(r.pos, static_cast<std::size_t>(len));
    r.pos += out.size();
    return true;
  }

  [[gnu::always_inline]] inline bool count_value() {
    if (++r.values > r.limits.max_values) [[unlikely]] {
      return fail(DecodeError::Kind::LengthExceeded, r.values, r.limits.max_values);
    }
    return true;
  }

  [[gnu::always_inline]] inline bool unsigned_value(WireValue* slot, std::uint64_t max) {
    std::uint64_t v;
    if (!varint(v)) return false;
    if (v > max) return fail(DecodeError::Kind::IntegerOutOfRange);
    Access::set_uint(*::new (slot) WireValue(), v);
    return true;
  }

  [[gnu::always_inline]] inline bool signed_value(WireValue* slot, std::int64_t min, std::int64_t max) {
    std::uint64_t v;
    if (!varint(v)) return false;
    const auto n = static_cast<std::int64_t>((v >> 1) ^ (0 - (v & 1)));
    if (n < min || n > max) return fail(DecodeError::Kind::IntegerOutOfRange);
    Access::set_int(*::new (slot) WireValue(), n);
    return true;
  }

  // Builds one field's value in `slot`.
  bool field(const Field& f, WireValue* slot) {
    if (!f.list) return value(f.type, slot);
    std::uint64_t count;
    if (!varint(count)) return false;
    if (count > r.limits.max_list_len) return fail(DecodeError::Kind::LengthExceeded, count, r.limits.max_list_len);
    const Structure* s = f.type.is_structure() ? &catalog.structure(f.type) : nullptr;
    if (s && s->layout.takes_no_bytes) {
      // Elements that take no bytes are bounded by the list limit alone; each is at least one value, so a
      // list with more than the values left fails on the first value past the limit, whatever it holds.
      if (count > r.limits.max_values - std::min(r.values, r.limits.max_values)) {
        return fail(DecodeError::Kind::LengthExceeded, r.limits.max_values + 1, r.limits.max_values);
      }
    } else if (count > r.remaining()) {
      // Elements that take bytes take at least one each, so this bounds the room made below.
      return fail(DecodeError::Kind::EndsEarly);
    }
    const auto n = static_cast<std::size_t>(count);
    WireValue* items = arena.values(n);
    if (!s) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!count_value() || !primitive(f.type.primitive, items + i)) return false;
      }
    } else if (s->layout.plain) {
      // One flat run of every element's field values, element after element.
      const std::vector<PrimitiveType>& types = s->layout.primitives;
      const std::size_t width = types.size();
      WireValue* flat = arena.values(n * width);
      for (std::size_t i = 0; i < n; ++i) {
        if (!count_value()) return false;
        WireValue* fields = flat + i * width;
        for (std::size_t j = 0; j < width; ++j) {
          if (!count_value() || !primitive(types[j], fields + j)) return false;
        }
        Access::set_items(*::new (items + i) WireValue(), WireKind::Struct, fields, width);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (!value(f.type, items + i)) return false;
      }
    }
    Access::set_items(*::new (slot) WireValue(), WireKind::List, items, n);
    return true;
  }

  // Builds one value of a type in `slot`.
  bool value(const FieldType& t, WireValue* slot) {
    if (!count_value()) return false;
    if (!t.is_structure()) return primitive(t.primitive, slot);
    const Structure& s = catalog.structure(t);
    const std::size_t width = s.fields.size();
    WireValue* fields = arena.values(width);
    for (std::size_t j = 0; j < width; ++j) {
      if (!field(s.fields[j], fields + j)) return false;
    }
    Access::set_items(*::new (slot) WireValue(), WireKind::Struct, fields, width);
    return true;
  }

  // Builds one value of a primitive in `slot`; the value is already counted.
  [[gnu::always_inline]] inline bool primitive(PrimitiveType type, WireValue* slot) {
    switch (type) {
      case PrimitiveType::Uint8:
        if (r.remaining() < 1) return fail(DecodeError::Kind::EndsEarly);
        Access::set_uint(*::new (slot) WireValue(), r.input[r.pos++]);
        return true;
      case PrimitiveType::Uint16:
        return unsigned_value(slot, 0xFFFF);
      case PrimitiveType::Uint32:
        return unsigned_value(slot, 0xFFFFFFFFull);
      case PrimitiveType::Uint64:
        return unsigned_value(slot, std::numeric_limits<std::uint64_t>::max());
      case PrimitiveType::Int8:
        if (r.remaining() < 1) return fail(DecodeError::Kind::EndsEarly);
        Access::set_int(*::new (slot) WireValue(), static_cast<std::int8_t>(r.input[r.pos++]));
        return true;
      case PrimitiveType::Int16:
        return signed_value(slot, -32768, 32767);
      case PrimitiveType::Int32:
        return signed_value(slot, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
      case PrimitiveType::Int64:
        return signed_value(slot, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
      case PrimitiveType::Float: {
        float f;
        if (!f32(f)) return false;
        Access::set_float(*::new (slot) WireValue(), static_cast<double>(f));
        return true;
      }
      case PrimitiveType::Double: {
        if (r.remaining() < 8) return fail(DecodeError::Kind::EndsEarly);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(r.input[r.pos + i]) << (8 * i);
        r.pos += 8;
        const double d = std::bit_cast<double>(bits);
        if (!std::isfinite(d)) return fail(DecodeError::Kind::NonFinite);
        Access::set_float(*::new (slot) WireValue(), d);
        return true;
      }
      case PrimitiveType::String: {
        std::span<const std::uint8_t> bytes;
        if (!run(bytes)) return false;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!zarvok::base::utf8_valid(text)) return fail(DecodeError::Kind::NotUtf8);
        Access::set_text(*::new (slot) WireValue(),
                         std::string_view(reinterpret_cast<const char*>(copy(bytes)), bytes.size()));
        return true;
      }
      case PrimitiveType::Bytes: {
        std::span<const std::uint8_t> bytes;
        if (!run(bytes)) return false;
        Access::set_bytes(*::new (slot) WireValue(), std::span<const std::uint8_t>(copy(bytes), bytes.size()));
        return true;
      }
      case PrimitiveType::Vector2: {
        WireVector2 v;
        if (!f32(v.x) || !f32(v.y)) return false;
        Access::set_vector2(*::new (slot) WireValue(), v);
        return true;
      }
      case PrimitiveType::Vector3: {
        WireVector3 v;
        if (!f32(v.x) || !f32(v.y) || !f32(v.z)) return false;
        Access::set_vector3(*::new (slot) WireValue(), v);
        return true;
      }
      case PrimitiveType::Rotation: {
        WireRotation v;
        if (!f32(v.x) || !f32(v.y) || !f32(v.z) || !f32(v.w)) return false;
        Access::set_rotation(*::new (slot) WireValue(), v);
        return true;
      }
    }
    return fail(DecodeError::Kind::EndsEarly);
  }

  // The run's bytes, copied into the arena (the input may be reused once the decode returns).
  const std::uint8_t* copy(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    std::uint8_t* p = arena.bytes(bytes.size());
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
  }
};

}  // namespace

void* WireArena::new_block(std::size_t size, bool too_many) {
  if (too_many) zarvok::base::fatal("wire arena: room for more values than memory holds");
  const std::size_t block = std::max(size, next_block_);
  next_block_ = std::min<std::size_t>(next_block_ * 2, std::size_t{1} << 20);
  blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block));
  std::byte* p = blocks_.back().get();  // new[] aligns for every fundamental type
  cur_ = p + size;
  left_ = block - size;
  return p;
}

std::expected<std::uint64_t, DecodeError> read_varint(WireReader& r) {
  static const ProtocolCatalog none;
  WireArena arena;
  Decoder d{none, r, arena};
  std::uint64_t v;
  if (!d.varint(v)) return std::unexpected(d.error);
  return v;
}

std::expected<DecodedMessage, DecodeError> decode_message(const ProtocolCatalog& catalog, Direction direction,
                                                          std::span<const std::uint8_t> message,
                                                          const CodecLimits& limits) {
  if (message.size() > limits.max_message_bytes) {
    return std::unexpected(DecodeError{DecodeError::Kind::LengthExceeded, message.size(), limits.max_message_bytes});
  }
  if (message.empty()) return std::unexpected(DecodeError{DecodeError::Kind::EndsEarly, 0, 0});
  WireReader r{message, 0, limits, 0};
  const std::uint8_t header = message[r.pos++];
  if (header < 1 || header > 3) return std::unexpected(DecodeError{DecodeError::Kind::UnknownGroup, header, 0});
  const auto group = static_cast<Group>(header - 1);
  DecodedMessage out;
  // Most values take a byte or more, so the message's size bounds the first block well.
  out.arena_ = WireArena(std::clamp<std::size_t>(message.size() * 16, 256, std::size_t{1} << 20));
  Decoder d{catalog, r, out.arena_};
  std::uint64_t id;
  if (!d.varint(id)) return std::unexpected(d.error);
  const Protocol* protocol = nullptr;
  if (id <= 0xFFFFFFFFull) protocol = find_protocol_by_id(catalog, group, direction, static_cast<std::uint32_t>(id));
  if (!protocol) return std::unexpected(DecodeError{DecodeError::Kind::UnknownMessage, id, header});

  const std::size_t n = protocol->fields.size();
  WireValue* values = out.arena_.values(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!d.field(protocol->fields[i], values + i)) return std::unexpected(d.error);
  }
  if (r.remaining() != 0) return std::unexpected(DecodeError{DecodeError::Kind::TrailingBytes, r.remaining(), 0});
  out.protocol = protocol;
  out.values = std::span<const WireValue>(values, n);
  return out;
}

std::expected<WireValue, DecodeError> decode_field(const ProtocolCatalog& catalog, WireReader& r, const Field& field) {
  WireArena arena;
  Decoder d{catalog, r, arena};
  WireValue* slot = arena.values(1);
  if (!d.field(field, slot)) return std::unexpected(d.error);
  return WireValue(*slot);  // an owning copy: the arena ends here
}

std::expected<WireValue, DecodeError> decode_value(const ProtocolCatalog& catalog, WireReader& r,
                                                   const FieldType& type) {
  WireArena arena;
  Decoder d{catalog, r, arena};
  WireValue* slot = arena.values(1);
  if (!d.value(type, slot)) return std::unexpected(d.error);
  return WireValue(*slot);
}

}  // namespace quandel::codec
