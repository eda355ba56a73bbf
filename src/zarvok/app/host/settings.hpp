// The INI reader of config.ini: sections of keys with text values, a "DEFAULT" section that fills in keys a
// section lacks, "%(name)s" references, indented continuation lines and "#", ";" or "rem" comment lines.
// Reading never fails: lines that cannot be read only mark the document malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarvok::app {

struct IniSection {
  std::unordered_map<std::string, std::string> values;
  std::vector<std::string> key_order;  // first assignment order, each key once
};

struct IniDocument {
  std::unordered_map<std::string, IniSection> sections;  // "DEFAULT" included; names are case-sensitive
  bool malformed = false;
};

IniDocument ini_parse(std::string_view text);

// The stored value with the "DEFAULT" fallback (for sections that exist), without expanding references.
std::optional<std::string_view> ini_get_raw(const IniDocument& doc, std::string_view section, std::string_view key);

// The value with "%(name)s" references expanded (at most ten rounds); none when a reference cannot be resolved.
std::optional<std::string> ini_get(const IniDocument& doc, std::string_view section, std::string_view key);

// A decimal integer with an optional sign, saturated to the signed 64-bit range; none for any other text and for
// every key of a malformed document.
std::optional<std::int64_t> ini_get_int(const IniDocument& doc, std::string_view section, std::string_view key);

// The first white-space-delimited word of `line` is "rem" in any case (a comment line of config.ini).
bool is_rem_comment(std::string_view line);

}  // namespace zarvok::app
