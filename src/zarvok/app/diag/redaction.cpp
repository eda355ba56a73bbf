#include "zarvok/app/diag/redaction.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "base/strings.hpp"
#include "base/utf8.hpp"

namespace zarvok::app {

namespace {

// Every word is ASCII. Among the characters outside ASCII only the Kelvin sign (U+212A) lower-cases to an ASCII
// letter ("k"); the dotted capital I (U+0130) lower-cases to "i" followed by a combining dot, which no word can
// match since none ends in "i". So ASCII lower-casing plus the Kelvin sign finds exactly what full Unicode
// lower-casing would.
constexpr std::string_view kKelvin = "\xE2\x84\xAA";

// Whether `word` starts at byte `at` of `text` read as above. A word begins with an ASCII letter, and no byte of
// a Kelvin sign is ASCII, so a match can only start where the lower-cased text has a character of its own.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
  for (const char c : word) {
    if (at >= text.size()) return false;
    if (c == 'k' && text.compare(at, kKelvin.size(), kKelvin) == 0) {
      at += kKelvin.size();
      continue;
    }
    if (base::ascii_lower(text[at]) != c) return false;
    ++at;
  }
  return true;
}

// For each byte, the words whose first (second) character it is: bit i stands for kSecretWords[i]. No word has a
// "k" among its first two characters, so these bytes are the text's own.
static_assert(kSecretWords.size() <= 32);
static_assert(std::ranges::all_of(kSecretWords, [](std::string_view word) {
  return word.size() >= 2 && word[0] != 'k' && word[1] != 'k';
}));

template <std::size_t kAt>
constexpr std::array<std::uint32_t, 256> words_by_byte() {
  std::array<std::uint32_t, 256> words{};
  for (std::size_t i = 0; i < kSecretWords.size(); ++i) {
    words[static_cast<unsigned char>(kSecretWords[i][kAt])] |= std::uint32_t{1} << i;
  }
  return words;
}
constexpr auto kWordsByFirstByte = words_by_byte<0>();
constexpr auto kWordsBySecondByte = words_by_byte<1>();

}  // namespace

bool mentions_secret(std::string_view text) {
  // No copy: this runs on every key/value note a thread records.
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    std::uint32_t words = kWordsByFirstByte[static_cast<unsigned char>(base::ascii_lower(text[at]))];
    if (words == 0) continue;
    words &= kWordsBySecondByte[static_cast<unsigned char>(base::ascii_lower(text[at + 1]))];
    for (; words != 0; words &= words - 1) {
      if (word_at(text, at, kSecretWords[std::countr_zero(words)])) return true;
    }
  }
  return false;
}

std::string drop_secret_lines(std::string_view text) {
  std::string valid = base::utf8_lossy(text, base::Utf8Replace::each_byte);
  // A word never spans a line feed: when the whole text mentions none, no line does.
  if (!mentions_secret(valid)) return valid;
  std::string_view rest = valid;
  std::string out;
  out.reserve(valid.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    if (!mentions_secret(line)) out += line;
  }
  return out;
}

// ---- the session log's cleaning ----

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_ascii_letter(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool ends_user_name(char c) {
  return c == '\n' || c == '\r' || c == '"' || c == '\'' || c == ',' || c == '/' || c == ';' || c == '<' || c == '>' ||
         c == '\\' || c == '|';
}

// The first occurrence of `word` in `lower` at or after `from` + 1 with a separator right before and right
// after it; npos when there is none.
std::size_t folder_word(std::string_view lower, std::string_view word, std::size_t from) {
  for (std::size_t at = lower.find(word, from + 1); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    const std::size_t after = at + word.size();
    if (is_separator(lower[at - 1]) && after < lower.size() && is_separator(lower[after])) return at;
  }
  return std::string_view::npos;
}

std::string redact_home_folders(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t from = 0;    // where the next separator before a word may be
  for (;;) {
    const std::size_t users = folder_word(lower, "users", from);
    const std::size_t home = folder_word(lower, "home", from);
    if (users == std::string_view::npos && home == std::string_view::npos) break;
    const bool is_users = users != std::string_view::npos && (home == std::string_view::npos || users < home);
    const std::size_t word = is_users ? users : home;
    const std::size_t name_start = word + (is_users ? 5 : 4) + 1;
    std::size_t name_end = name_start;
    while (name_end < text.size() && !ends_user_name(text[name_end])) ++name_end;
    if (name_end == name_start) {
      from = word;  // no user name: look further on
      continue;
    }
    std::size_t path_start = word - 1;
    if (path_start >= copied + 2 && is_ascii_letter(text[path_start - 2]) && text[path_start - 1] == ':') {
      path_start -= 2;
    }
    out.append(text.substr(copied, path_start - copied));
    out += '~';
    copied = name_end;
    from = name_end;
  }
  out.append(text.substr(copied));
  return out;
}

bool in_local_part(char c) { return is_alnum(c) || c == '%' || c == '+' || c == '-' || c == '.' || c == '_'; }
bool in_domain(char c) { return is_alnum(c) || c == '-' || c == '.'; }

std::string redact_emails(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    std::size_t start = at;
    while (start > copied && in_local_part(text[start - 1])) --start;
    std::size_t end = at + 1;
    while (end < text.size() && in_domain(text[end])) ++end;
    while (end > at + 1 && (text[end - 1] == '-' || text[end - 1] == '.')) --end;
    const std::string_view domain = text.substr(at + 1, end - at - 1);
    if (start == at || domain.find('.') == std::string_view::npos || domain.front() == '.') continue;
    out.append(text.substr(copied, start - copied));
    out += "<email>";
    copied = end;
    at = end - 1;
  }
  out.append(text.substr(copied));
  return out;
}

// Length of the IPv4 address at the start of `rest`, or 0.
std::size_t ipv4_length(std::string_view rest) {
  std::size_t run = 0;
  while (run < rest.size() && (is_digit(rest[run]) || rest[run] == '.')) ++run;
  while (run > 0 && rest[run - 1] == '.') --run;
  if (run == 0) return 0;
  if (run < rest.size() && (rest[run] == '_' || is_alnum(rest[run]))) return 0;
  int parts = 0;
  for (std::string_view part : base::split(rest.substr(0, run), '.')) {
    if (part.empty() || part.size() > 3) return 0;
    const auto value = base::parse_uint<unsigned>(part);
    if (!value || *value > 255) return 0;
    ++parts;
  }
  return parts == 4 ? run : 0;
}

// Length of the IPv6 address at the start of `rest`, or 0.
std::size_t ipv6_length(std::string_view rest) {
  std::size_t run = 0;
  while (run < rest.size() && (is_hex(rest[run]) || rest[run] == ':')) ++run;
  if (run == 0) return 0;
  const std::string_view address = rest.substr(0, run);
  if (run < rest.size() && (rest[run] == '.' || rest[run] == '_' || is_alnum(rest[run]))) return 0;
  std::size_t colons = 0;
  std::size_t groups = 0;
  for (std::string_view group : base::split(address, ':')) {
    if (group.size() > 4) return 0;
    if (!group.empty()) ++groups;
  }
  for (char c : address) colons += c == ':' ? 1 : 0;
  const bool shape = colons == 7 || address.find("::") != std::string_view::npos;
  return groups >= 2 && colons >= 2 && shape ? run : 0;
}

// Length of the longer run a candidate spans (digits and dots, or hexadecimal digits and colons).
std::size_t candidate_runs(std::string_view rest) {
  std::size_t v4 = 0;
  while (v4 < rest.size() && (is_digit(rest[v4]) || rest[v4] == '.')) ++v4;
  std::size_t v6 = 0;
  while (v6 < rest.size() && (is_hex(rest[v6]) || rest[v6] == ':')) ++v6;
  return std::max<std::size_t>({v4, v6, 1});
}

std::string redact_ip_addresses(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool starts =
        (is_hex(c) || c == ':') && (i == 0 || !(text[i - 1] == '.' || text[i - 1] == '_' || is_alnum(text[i - 1])));
    if (!starts) {
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    std::size_t length = ipv4_length(rest);
    if (length == 0) length = ipv6_length(rest);
    if (length == 0) {
      i += candidate_runs(rest);
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out += "<ip>";
    i += length;
    copied = i;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string redact_line(std::string_view line) { return redact_ip_addresses(redact_emails(redact_home_folders(line))); }

std::string clean_log_text(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view raw = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
    bytes.remove_prefix(raw.size());
    const std::string line = base::utf8_lossy(raw, base::Utf8Replace::maximal_subpart);
    if (!mentions_secret(line)) out += redact_line(line);
  }
  return out;
}

}  // namespace zarvok::app
