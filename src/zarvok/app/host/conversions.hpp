// Shared conversions of call values and JSON values, and the wall clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "quandel/codec/wire_value.hpp"
#include "zarvok/app/host/host_error.hpp"
#include "zarvok/app/values/value_conversions.hpp"

namespace zarvok::app {

// The array's plain unsigned integers, each cut to its low 32 bits; every other element is skipped. Anything but
// an array gives an empty list.
std::vector<std::uint32_t> value_list_to_ints(const base::Json& value);

// The ids of `ids` (in order, duplicates kept) that group 2 of `groups` holds with the given kind. `Entry` is the
// caller's item entry, with its kind in a `kind` member.
template <class Entry>
std::vector<std::uint64_t> id_list_lookup(std::int32_t kind,
                                          const std::map<std::uint32_t, std::map<std::uint64_t, Entry>>& groups,
                                          std::span<const std::uint64_t> ids) {
  std::vector<std::uint64_t> out;
  const auto group = groups.find(2);
  if (group == groups.end()) return out;
  for (const std::uint64_t id : ids) {
    const auto entry = group->second.find(id);
    if (entry != group->second.end() && entry->second.kind == kind) out.push_back(id);
  }
  return out;
}

// A profile guid: any unsigned integer, or a signed one that is not negative. Errors: "negative profile guid",
// "profile guid must be an integer".
HostResult<std::uint64_t> profile_guid_from_value(const quandel::codec::WireValue& value);

// Seconds since 1970-01-01 00:00:00 UTC with the clock's full precision; 0.0 before 1970.
double now_unix_seconds();
double unix_seconds_from(const std::timespec& time);

}  // namespace zarvok::app
