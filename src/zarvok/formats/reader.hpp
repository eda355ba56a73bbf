// ByteReader: the bounds-checked little-endian cursor under every binary asset reader.
//
// A reader borrows a file image that the caller has already read into memory, knows the short name of the
// format it decodes ("mesh", "bxml", ...) and prefixes its three messages with it:
//   "{name}: truncated at {pos}"            fewer bytes remain than the read needs
//   "{name}: count {n} out of range at {pos}"  an array whose byte size exceeds the whole buffer (or overflows)
//   "{name}: bad varint"                    a varint still continues in its tenth byte
// Every check runs before anything is allocated, so one array can never ask for more than the buffer's size.
// A failed read leaves the position unchanged (a varint keeps the bytes it consumed).
#pragma once

#include <fmt/format.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace zarvok::formats {

static_assert(std::endian::native == std::endian::little, "the readers copy little-endian arrays directly");

// The one error of the library: what went wrong, and the exact message, which starts with the format's name and a
// colon ("mesh: index out of range"). Callers print the message after the file's path; nothing partial comes with
// an error.
struct ReadError {
  enum class Kind : std::uint8_t {
    Truncated,        // "{format}: truncated at {pos}": the file ends before a read
    CountOutOfRange,  // "{format}: count {n} out of range at {pos}": an array larger than the whole file
    BadVarint,        // "{format}: bad varint": a varint longer than ten bytes
    Unsupported,      // a variant of the format the reader does not take (version, pixel format, flags, value type)
    Malformed,        // the file breaks a rule of its format
  };
  Kind kind = Kind::Malformed;
  std::string message;

  const std::string& text() const { return message; }
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

inline std::unexpected<ReadError> read_error(ReadError::Kind kind, std::string message) {
  return std::unexpected(ReadError{kind, std::move(message)});
}
inline std::unexpected<ReadError> malformed(std::string message) {
  return read_error(ReadError::Kind::Malformed, std::move(message));
}
inline std::unexpected<ReadError> unsupported(std::string message) {
  return read_error(ReadError::Kind::Unsupported, std::move(message));
}

// Text decoding shared by the readers: bytes as UTF-8, every invalid sequence replaced by U+FFFD (one
// replacement per maximal invalid subpart, as the WHATWG decoder does).
inline std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return base::utf8_lossy({reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                          base::Utf8Replace::maximal_subpart);
}
// True when the bytes are well-formed UTF-8.
inline bool utf8_valid(std::span<const std::uint8_t> bytes) {
  return base::utf8_valid({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// binary16 bit pattern to binary32, exactly (signed zeros, subnormals, infinities and NaN kept).
float half_to_float(std::uint16_t half);

// True for infinities and NaN: the magnitude bits exceed those of the largest finite binary32.
inline bool non_finite_bits(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu) > 0x7F7FFFFFu; }

class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> data, std::string_view name, std::size_t pos = 0)
      : data_(data), name_(name), pos_(pos <= data.size() ? pos : data.size()) {}

  std::span<const std::uint8_t> data() const { return data_; }
  std::string_view name() const { return name_; }
  std::size_t pos() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }

  // Moves to an absolute offset; an offset past the end is the truncation message at the current position.
  ReadResult<void> seek(std::uint64_t offset);

  // The small reads are inline: the readers of element-heavy formats make several per element.
  ReadResult<std::uint8_t> read_u8() { return fixed<std::uint8_t>(); }
  ReadResult<std::uint16_t> read_u16() { return fixed<std::uint16_t>(); }
  ReadResult<std::uint32_t> read_u32() { return fixed<std::uint32_t>(); }
  ReadResult<std::int32_t> read_i32() { return fixed<std::int32_t>(); }
  ReadResult<std::uint64_t> read_u64() { return fixed<std::uint64_t>(); }
  ReadResult<std::int64_t> read_i64() { return fixed<std::int64_t>(); }
  ReadResult<float> read_f32() { return fixed<float>(); }

  ReadResult<std::vector<std::uint8_t>> read_bytes(std::uint64_t n);
  ReadResult<std::vector<std::uint16_t>> read_u16_array(std::uint64_t n);
  ReadResult<std::vector<float>> read_f32_array(std::uint64_t n);

  ReadResult<void> need(std::uint64_t n) const;
  ReadResult<void> skip(std::uint64_t n);
  ReadResult<std::span<const std::uint8_t>> take(std::uint64_t n);
  // An array of n elements of width bytes lent from the buffer: the count check of the array reads, then the
  // truncation check; the position advances past it.
  ReadResult<std::span<const std::uint8_t>> take_array(std::uint64_t n, std::uint64_t width);

  ReadResult<std::uint64_t> read_varint() {
    // One-byte varints (most counts and indexes) take the short path.
    if (pos_ < data_.size() && data_[pos_] < 0x80) return data_[pos_++];
    return read_long_varint();
  }
  ReadResult<std::string> read_cstr();
  // The bytes of a zero-terminated text, undecoded, lent from the buffer; the position moves past the zero. A text
  // without its zero is the truncation message at the text's start.
  ReadResult<std::span<const std::uint8_t>> take_cstr();
  ReadResult<std::string> read_fixed_str(std::uint64_t n);

  // A u16 count, then that many f32 milliseconds, returned in seconds. A non-finite time fails with
  // "gis: bad key time".
  ReadResult<std::vector<float>> read_key_times();
  // n f32, or n binary16 values widened exactly when half is set.
  ReadResult<std::vector<float>> read_f32_or_half_array(std::uint64_t n, bool half);

  std::unexpected<ReadError> truncated_at(std::uint64_t at) const;
  std::unexpected<ReadError> count_out_of_range(std::uint64_t n) const;

 private:
  template <class T>
  ReadResult<T> fixed() {
    if (sizeof(T) > data_.size() - pos_) return truncated_at(pos_);
    T v;
    std::memcpy(&v, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  ReadResult<std::uint64_t> read_long_varint();
  ReadResult<void> check_count(std::uint64_t n, std::uint64_t width) const;

  std::span<const std::uint8_t> data_;
  std::string_view name_;
  std::size_t pos_;
};

}  // namespace zarvok::formats

template <>
struct fmt::formatter<zarvok::formats::ReadError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zarvok::formats::ReadError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
