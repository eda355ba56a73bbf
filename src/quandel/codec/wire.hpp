// The binary wire format of calls: a header byte (group number plus one), the call's id as a varint, then
// every field of the call in catalogue order, each in its type's form. There is no length, tag or checksum;
// the connections that carry a message delimit it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quandel/codec/schema.hpp"
#include "quandel/codec/wire_value.hpp"

namespace quandel::codec {

// The bounds of one encode or decode.
struct CodecLimits {
  std::size_t max_message_bytes;  // the whole message
  std::size_t max_list_len;       // elements of one list field
  std::size_t max_text_bytes;     // bytes of one "string" or "bytes" value
  std::size_t max_values;         // values decoded from one message (decoding only)
};
inline constexpr CodecLimits STANDARD_LIMITS{65536, 4096, 16384, 65536};
// Calls that travel as match datagrams.
inline constexpr CodecLimits DATAGRAM_LIMITS{1000, 128, 256, 1000};

// ---- encoding ----

struct EncodeError {
  enum class Kind : std::uint8_t { NoMessage, ArgumentCount, TypeMismatch, OutOfRange, NotFinite, TooLarge };
  Kind kind = Kind::TypeMismatch;
  std::string name;   // the call name (NoMessage, ArgumentCount) or the field name
  std::size_t a = 0;  // ArgumentCount: fields; TooLarge: message length
  std::size_t b = 0;  // ArgumentCount: values given; TooLarge: the limit

  std::string text() const;
  friend bool operator==(const EncodeError&, const EncodeError&) = default;
};
std::string encode_error_text(const EncodeError& e);

std::expected<std::vector<std::uint8_t>, EncodeError> encode_call(const ProtocolCatalog& catalog, Direction direction,
                                                                  Group group, std::string_view name,
                                                                  std::span<const WireValue> args,
                                                                  const CodecLimits& limits);
// The same for a call already looked up in `catalog`, written into `out`: its contents are replaced and its
// capacity reused, so a caller that keeps one buffer per connection allocates nothing once it is large enough.
// On failure `out` is left empty.
std::expected<void, EncodeError> encode_call(const ProtocolCatalog& catalog, const Protocol& protocol,
                                             std::span<const WireValue> args, const CodecLimits& limits,
                                             std::vector<std::uint8_t>& out);
// Appends one field's value (a list when the field is a list field).
std::expected<void, EncodeError> encode_field(const ProtocolCatalog& catalog, std::vector<std::uint8_t>& out,
                                              const Field& field, const WireValue& value,
                                              const CodecLimits& limits = STANDARD_LIMITS);
// Appends one value of one type; `field` names the value in errors.
std::expected<void, EncodeError> encode_value(const ProtocolCatalog& catalog, std::vector<std::uint8_t>& out,
                                              const Field& field, const FieldType& type, const WireValue& value,
                                              const CodecLimits& limits = STANDARD_LIMITS);

// The value that stands for an absent value of a field of this type.
WireValue default_value(const ProtocolCatalog& catalog, const FieldType& type);

// Appends the shortest unsigned LEB128 form of v.
void write_varint(std::vector<std::uint8_t>& out, std::uint64_t v);

// ---- decoding ----

struct DecodeError {
  enum class Kind : std::uint8_t {
    EndsEarly = 0,
    VarintTooLong = 1,
    LengthExceeded = 2,
    NotUtf8 = 3,
    TrailingBytes = 4,
    NonFinite = 5,
    IntegerOutOfRange = 6,
    UnknownGroup = 7,
    UnknownMessage = 8,
  };
  Kind kind = Kind::EndsEarly;
  std::uint64_t a = 0;  // LengthExceeded: the value found; TrailingBytes: bytes left; UnknownGroup: the header
                        // byte; UnknownMessage: the id
  std::uint64_t b = 0;  // LengthExceeded: the limit; UnknownMessage: the header byte

  std::string text() const;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};
std::string decode_error_text(const DecodeError& e);

// The memory a decoded message's values live in: blocks taken from the heap as the decoder needs room, all
// given back together when the arena ends. A run, once placed, never moves, and moving the arena keeps it.
class WireArena {
 public:
  WireArena() = default;
  explicit WireArena(std::size_t first_block) : next_block_(first_block) {}
  WireArena(WireArena&&) noexcept = default;
  WireArena& operator=(WireArena&&) noexcept = default;

  // Room for `n` values (not yet built) or `n` bytes.
  WireValue* values(std::size_t n) {
    return static_cast<WireValue*>(take(n * sizeof(WireValue), alignof(WireValue), n > kMaxValues));
  }
  std::uint8_t* bytes(std::size_t n) { return static_cast<std::uint8_t*>(take(n, 1, false)); }

 private:
  static constexpr std::size_t kMaxValues = SIZE_MAX / sizeof(WireValue) / 2;

  void* take(std::size_t size, std::size_t align, bool too_many) {
    const std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(cur_) % align) % align;
    if (size + pad > left_ || too_many) [[unlikely]]
      return new_block(size, too_many);
    void* p = cur_ + pad;
    cur_ += pad + size;
    left_ -= pad + size;
    return p;
  }
  void* new_block(std::size_t size, bool too_many);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* cur_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_block_ = 4096;
};

// A decoded call: its catalogue entry and one value per field, in field order. The values live in the
// message's own arena and end with it (see wire_value.hpp); copy a value to keep it longer. A message moves,
// it never copies.
class DecodedMessage {
 public:
  const Protocol* protocol = nullptr;
  std::span<const WireValue> values;

  DecodedMessage() = default;
  DecodedMessage(DecodedMessage&& other) noexcept
      : protocol(other.protocol), values(other.values), arena_(std::move(other.arena_)) {
    other.values = {};
  }
  DecodedMessage& operator=(DecodedMessage&& other) noexcept {
    protocol = other.protocol;
    values = other.values;
    arena_ = std::move(other.arena_);
    other.values = {};
    return *this;
  }
  DecodedMessage(const DecodedMessage&) = delete;
  DecodedMessage& operator=(const DecodedMessage&) = delete;

 private:
  friend std::expected<DecodedMessage, DecodeError> decode_message(const ProtocolCatalog&, Direction,
                                                                   std::span<const std::uint8_t>, const CodecLimits&);
  WireArena arena_;
};

// The state of one decode.
struct WireReader {
  std::span<const std::uint8_t> input;
  std::size_t pos = 0;
  CodecLimits limits;
  std::size_t values = 0;

  std::size_t remaining() const { return input.size() - pos; }
};

// `direction` is the one the message travelled in.
std::expected<DecodedMessage, DecodeError> decode_message(const ProtocolCatalog& catalog, Direction direction,
                                                          std::span<const std::uint8_t> message,
                                                          const CodecLimits& limits);
// One field or one value read from `reader`, as an owning value (copied out of the decode's own arena).
std::expected<WireValue, DecodeError> decode_field(const ProtocolCatalog& catalog, WireReader& reader,
                                                   const Field& field);
std::expected<WireValue, DecodeError> decode_value(const ProtocolCatalog& catalog, WireReader& reader,
                                                   const FieldType& type);
std::expected<std::uint64_t, DecodeError> read_varint(WireReader& reader);

}  // namespace quandel::codec
