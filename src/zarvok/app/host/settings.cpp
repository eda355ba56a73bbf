#include "zarvok/app/host/settings.hpp"

#include <limits>

#include "base/unicode_space.hpp"

namespace zarvok::app {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view first_word(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t len = 0;
    if (base::is_unicode_space(base::unicode_char_at(line, pos, len))) break;
    pos += len;
  }
  return line.substr(0, pos);
}

bool is_blank(std::string_view line) { return base::trim_unicode_space_start(line).empty(); }

// The value part of a key line: leading white space off, an inline comment cut, trimmed, `""` made empty.
std::string_view clean_value(std::string_view raw) {
  std::string_view value = base::trim_unicode_space_start(raw);
  const std::size_t semi = value.find(';');
  if (semi != std::string_view::npos) {
    if (semi > 0) {
      if (base::ends_with_unicode_space(value.substr(0, semi))) value = value.substr(0, semi);
    } else if (base::ends_with_unicode_space(value)) {
      value = {};
    }
  }
  value = base::trim_unicode_space(value);
  if (value == "\"\"") value = {};
  return value;
}

}  // namespace

bool is_rem_comment(std::string_view line) {
  if (line.empty() || (line[0] != 'r' && line[0] != 'R')) return false;
  const std::string_view word = first_word(line);
  return word.size() == 3 && (word[1] == 'e' || word[1] == 'E') && (word[2] == 'm' || word[2] == 'M');
}

IniDocument ini_parse(std::string_view text) {
  IniDocument doc;
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());

  IniSection* section = nullptr;
  std::string* current_value = nullptr;  // value of the current key

  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, end - pos);
      pos = end + 1;
      if (line.ends_with('\r')) line.remove_suffix(1);
    }

    if (is_blank(line)) continue;
    if (line[0] == '#' || line[0] == ';') continue;
    if (is_rem_comment(line)) continue;
    const bool leading_space = base::starts_with_unicode_space(line);
    if (leading_space && section != nullptr && current_value != nullptr) {
      current_value->push_back('\n');
      current_value->append(base::trim_unicode_space(line));
      continue;
    }
    if (line[0] == '[') {
      const std::size_t close = line.find(']', 1);
      if (close != std::string_view::npos && close > 1) {
        section = &doc.sections[std::string(line.substr(1, close - 1))];
        current_value = nullptr;
        continue;
      }
    }
    if (section == nullptr) {
      doc.malformed = true;
      break;
    }
    const std::size_t delim = line.find_first_of(":=");
    if (delim == std::string_view::npos || delim == 0 || leading_space) {
      doc.malformed = true;
      continue;
    }
    std::string key(base::trim_unicode_space_end(line.substr(0, delim)));
    const std::string_view value = clean_value(line.substr(delim + 1));
    auto [it, inserted] = section->values.try_emplace(key);
    if (inserted) section->key_order.push_back(std::move(key));
    it->second.assign(value);
    current_value = &it->second;
  }
  return doc;
}

std::optional<std::string_view> ini_get_raw(const IniDocument& doc, std::string_view section, std::string_view key) {
  const auto sit = doc.sections.find(std::string(section));
  if (sit == doc.sections.end()) return std::nullopt;
  const std::string k(key);
  if (auto vit = sit->second.values.find(k); vit != sit->second.values.end()) return vit->second;
  const auto dit = doc.sections.find("DEFAULT");
  if (dit == doc.sections.end()) return std::nullopt;
  if (auto vit = dit->second.values.find(k); vit != dit->second.values.end()) return vit->second;
  return std::nullopt;
}

// Bound of an expanded value: the size of the largest config.ini the game reads.
constexpr std::size_t kMaxExpandedValue = 4 * 1024 * 1024;

std::optional<std::string> ini_get(const IniDocument& doc, std::string_view section, std::string_view key) {
  const auto raw = ini_get_raw(doc, section, key);
  if (!raw) return std::nullopt;
  std::string value(*raw);
  for (int round = 0; round < 10 && value.find("%(") != std::string::npos; ++round) {
    std::string next;
    next.reserve(value.size());
    std::size_t pos = 0;
    while (pos < value.size()) {
      const std::size_t pct = value.find('%', pos);
      if (pct == std::string::npos) {
        next.append(value, pos);
        break;
      }
      next.append(value, pos, pct - pos);
      if (pct + 1 >= value.size()) return std::nullopt;
      const char c = value[pct + 1];
      if (c == '%') {
        next.push_back('%');
        pos = pct + 2;
      } else if (c == '(') {
        const std::size_t close = value.find(")s", pct + 2);
        if (close == std::string::npos) return std::nullopt;
        const auto ref = ini_get_raw(doc, section, std::string_view(value).substr(pct + 2, close - pct - 2));
        if (!ref) return std::nullopt;
        // Each pass can multiply the text (a value that names itself three times triples it), so ten passes
        // could ask for gigabytes; a value that outgrows the largest config.ini is no value.
        if (next.size() + ref->size() > kMaxExpandedValue) return std::nullopt;
        next.append(*ref);
        pos = close + 2;
      } else {
        return std::nullopt;
      }
    }
    value = std::move(next);
  }
  if (value.find("%(") != std::string::npos) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ini_get_int(const IniDocument& doc, std::string_view section, std::string_view key) {
  if (doc.malformed) return std::nullopt;
  const auto value = ini_get(doc, section, key);
  if (!value) return std::nullopt;
  std::string_view text = base::trim_unicode_space(*value);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitudes beyond the range saturate; the limit of a negative number is one larger.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t magnitude = 0;
  bool saturated = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (saturated) continue;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      saturated = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (negative) {
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace zarvok::app
