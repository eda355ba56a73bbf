// Conversions, truth tests and text forms of the two dynamically typed values native code receives: the
// arguments of server calls (WireValue) and JSON values (data tables, call arguments turned into JSON). The
// wording and truth rules are the ones the scripted features had. Every operation is a pure function.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "quandel/codec/wire_value.hpp"
#include "zarvok/app/values/values_error.hpp"

namespace zarvok::app {

using quandel::codec::WireValue;

// The 64-bit identifier of a player or match entity in server calls; every bit pattern is valid.
using EntityGuid = std::uint64_t;

// Errors of these conversions are of kind Conversion.

// Text, or bytes that are valid UTF-8. Errors: "profile name is not UTF-8", "profile name must be text".
ValuesResult<std::string> value_as_text(const WireValue& value);

// A signed integer, or an unsigned one up to 2^63 - 1. Errors: "profile integer exceeds i64",
// "profile value must be an integer".
ValuesResult<std::int64_t> value_as_int(const WireValue& value);

// A signed integer >= 0 or any unsigned integer (entity guids and other 64-bit ids). Errors:
// "negative inventory integer", "inventory value must be an integer".
ValuesResult<std::uint64_t> value_to_inventory_u64(const WireValue& value);

// As value_to_inventory_u64, limited to 32 bits: above 4294967295 "inventory integer exceeds u32".
ValuesResult<std::uint32_t> inventory_value_to_u32(const WireValue& value);

// The script truth value: null false; booleans themselves; a number false when its text reads as a float
// equal to zero (true for NaN and unreadable texts); strings, arrays, objects true when not empty.
bool json_truthy(const base::Json& value);

// The narrower test of inventory, career and profile features: false only for null, false and the number
// whose text is exactly "0" (so "0.0", "-0", "" and [] are true).
bool value_is_truthy(const base::Json& value);

// A string's own text (no quotes, nothing escaped); any other value in compact JSON, numbers as their text.
std::string value_to_string(const base::Json& value);

// The keys of an object added in order to a script-compatible set of texts, listed in the set's slot order.
// Anything but an object: "expected an appearance object".
ValuesResult<std::vector<std::string>> appearance_object_keys(const base::Json& value);

// The ASCII body of a JSON string literal for the text, without the quotes: \" \\ \b \t \n \f \r, other
// UTF-16 units outside 0x20..0x7E as \u with four lower-case hex digits (surrogate pairs above U+FFFF).
std::string escape_json_text(std::string_view text);

// The message of a JSON reader error, with " at line L column C" when it carries a position (line != 0).
std::string json_error_text(base::JsonError error);

// A deep copy of a value.
inline base::Json clone_dyn_value(const base::Json& value) { return value; }

// Equality of content: same kind; numbers and texts by their text; arrays element by element; objects of the
// same size whose every key of the first has an equal value in the second (key order ignored).
bool dyn_values_equal(const base::Json& a, const base::Json& b);

// The script-literal form of a JSON value, as the test log prints call arguments: None, False, True, numbers
// as their text (a number with a point or an exponent reprinted as a double), quoted texts cut to 80
// characters, [a,b] and {k:v}. Stops at 300 characters, 1,024 values or 32 levels and then ends with "...".
std::string json_repr_text(const base::Json& value);

}  // namespace zarvok::app
