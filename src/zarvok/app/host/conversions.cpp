#include "zarvok/app/host/conversions.hpp"

#include "base/strings.hpp"

namespace zarvok::app {

std::vector<std::uint32_t> value_list_to_ints(const base::Json& value) {
  std::vector<std::uint32_t> out;
  const base::JsonArray* items = value.as_array();
  if (items == nullptr) return out;
  for (const base::Json& item : *items) {
    const base::JsonNumber* number = item.as_number();
    if (number == nullptr) continue;
    std::string_view digits = number->text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // A whole number that fits 64 bits keeps its low 32 bits.
    if (const auto parsed = base::parse_uint<std::uint64_t>(digits)) out.push_back(static_cast<std::uint32_t>(*parsed));
  }
  return out;
}

HostResult<std::uint64_t> profile_guid_from_value(const quandel::codec::WireValue& value) {
  if (const std::int64_t* v = value.as_int()) {
    if (*v < 0) return host_error(HostError::Kind::Conversion, "negative profile guid");
    return static_cast<std::uint64_t>(*v);
  }
  if (const std::uint64_t* v = value.as_uint()) return *v;
  return host_error(HostError::Kind::Conversion, "profile guid must be an integer");
}

double unix_seconds_from(const std::timespec& time) {
  if (time.tv_sec < 0) return 0.0;
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

double now_unix_seconds() {
  std::timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0.0;
  return unix_seconds_from(now);
}

}  // namespace zarvok::app
