#include "zarvok/formats/reader.hpp"

#include <cstring>
#include <limits>

#include "zarvok/formats/le_array.hpp"

namespace zarvok::formats {

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t exp = (h >> 10) & 0x1Fu;
  std::uint32_t mant = h & 0x3FFu;
  std::uint32_t bits;
  if (exp == 31) {
    bits = sign | 0x7F800000u | (mant << 13);
  } else if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {
      // Subnormal: shift the mantissa up until its leading one reaches the implicit bit.
      std::int32_t e = -14;
      while ((mant & 0x400u) == 0) {
        mant <<= 1;
        --e;
      }
      mant &= 0x3FFu;
      bits = sign | (static_cast<std::uint32_t>(e + 127) << 23) | (mant << 13);
    }
  } else {
    bits = sign | ((exp - 15 + 127) << 23) | (mant << 13);
  }
  return std::bit_cast<float>(bits);
}

std::unexpected<ReadError> ByteReader::truncated_at(std::uint64_t at) const {
  return read_error(ReadError::Kind::Truncated, fmt::format("{}: truncated at {}", name_, at));
}

std::unexpected<ReadError> ByteReader::count_out_of_range(std::uint64_t n) const {
  return read_error(ReadError::Kind::CountOutOfRange, fmt::format("{}: count {} out of range at {}", name_, n, pos_));
}

ReadResult<void> ByteReader::seek(std::uint64_t offset) {
  if (offset > data_.size()) return truncated_at(pos_);
  pos_ = static_cast<std::size_t>(offset);
  return {};
}

ReadResult<void> ByteReader::need(std::uint64_t n) const {
  if (n > data_.size() || pos_ > data_.size() - n) return truncated_at(pos_);
  return {};
}

ReadResult<void> ByteReader::skip(std::uint64_t n) {
  if (auto ok = need(n); !ok) return ok;
  pos_ += static_cast<std::size_t>(n);
  return {};
}

ReadResult<std::span<const std::uint8_t>> ByteReader::take(std::uint64_t n) {
  if (auto ok = need(n); !ok) return std::unexpected(ok.error());
  auto out = data_.subspan(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return out;
}

ReadResult<void> ByteReader::check_count(std::uint64_t n, std::uint64_t width) const {
  if (width != 0 && n > std::numeric_limits<std::uint64_t>::max() / width) return count_out_of_range(n);
  if (n * width > data_.size()) return count_out_of_range(n);
  return need(n * width);
}

ReadResult<std::span<const std::uint8_t>> ByteReader::take_array(std::uint64_t n, std::uint64_t width) {
  if (auto ok = check_count(n, width); !ok) return std::unexpected(ok.error());
  return take(n * width);
}

ReadResult<std::vector<std::uint8_t>> ByteReader::read_bytes(std::uint64_t n) {
  auto run = take_array(n, 1);
  if (!run) return std::unexpected(run.error());
  return std::vector<std::uint8_t>(run->begin(), run->end());
}

ReadResult<std::vector<std::uint16_t>> ByteReader::read_u16_array(std::uint64_t n) {
  auto run = take_array(n, 2);
  if (!run) return std::unexpected(run.error());
  return le_vector<std::uint16_t>(*run);
}

ReadResult<std::vector<float>> ByteReader::read_f32_array(std::uint64_t n) {
  auto run = take_array(n, 4);
  if (!run) return std::unexpected(run.error());
  return le_vector<float>(*run);
}

ReadResult<std::uint64_t> ByteReader::read_long_varint() {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (pos_ >= data_.size()) return truncated_at(pos_);
    const std::uint8_t b = data_[pos_++];
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return read_error(ReadError::Kind::BadVarint, fmt::format("{}: bad varint", name_));
}

ReadResult<std::span<const std::uint8_t>> ByteReader::take_cstr() {
  const std::uint8_t* begin = data_.data() + pos_;
  const void* zero = pos_ < data_.size() ? std::memchr(begin, 0, data_.size() - pos_) : nullptr;
  if (zero == nullptr) return truncated_at(pos_);
  const std::size_t len = static_cast<const std::uint8_t*>(zero) - begin;
  pos_ += len + 1;
  return std::span<const std::uint8_t>(begin, len);
}

ReadResult<std::string> ByteReader::read_cstr() {
  auto bytes = take_cstr();
  if (!bytes) return std::unexpected(bytes.error());
  return utf8_lossy(*bytes);
}

ReadResult<std::string> ByteReader::read_fixed_str(std::uint64_t n) {
  auto field = take(n);
  if (!field) return std::unexpected(field.error());
  const void* zero = field->empty() ? nullptr : std::memchr(field->data(), 0, field->size());
  const std::size_t len = zero ? static_cast<const std::uint8_t*>(zero) - field->data() : field->size();
  return utf8_lossy(field->first(len));
}

ReadResult<std::vector<float>> ByteReader::read_key_times() {
  const std::size_t start = pos_;
  auto count = read_u16();
  if (!count) return std::unexpected(count.error());
  auto times = read_f32_array(*count);
  if (!times) {
    pos_ = start;
    return std::unexpected(times.error());
  }
  for (float& t : *times) {
    if (non_finite_bits(t)) return malformed("gis: bad key time");
    t /= 1000.0f;
  }
  return times;
}

ReadResult<std::vector<float>> ByteReader::read_f32_or_half_array(std::uint64_t n, bool half) {
  if (!half) return read_f32_array(n);
  auto raw = take_array(n, 2);
  if (!raw) return std::unexpected(raw.error());
  std::vector<float> out(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint16_t h;
    std::memcpy(&h, raw->data() + 2 * i, 2);
    out[i] = half_to_float(h);
  }
  return out;
}

}  // namespace zarvok::formats
