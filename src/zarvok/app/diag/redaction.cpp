#include "zarvok/app/diag/redaction.hpp"

#include "base/strings.hpp"
#include "base/utf8.hpp"

namespace zarvok::app {

namespace {

// Every word is ASCII. Among the characters outside ASCII only the Kelvin sign (U+212A) lower-cases to an ASCII
// letter ("k"); the dotted capital I (U+0130) lower-cases to "i" followed by a combining dot, which no word can
// match since none ends in "i". So ASCII lower-casing plus the Kelvin sign finds exactly what full Unicode
// lower-casing would.
std::string folded(std::string_view text) {
  static constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kKelvin.size()) == kKelvin) {
      out += 'k';
      i += kKelvin.size();
    } else {
      out += base::ascii_lower(text[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace

bool mentions_secret(std::string_view text) {
  const std::string lower = folded(text);
  for (std::string_view word : kSecretWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string drop_secret_lines(std::string_view text) {
  const std::string valid = base::utf8_lossy(text, base::Utf8Replace::each_byte);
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

}  // namespace zarvok::app
