#include "zarvok/app/values/script_literal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/utf8.hpp"

namespace zarvok::app {
namespace {

using base::Json;

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

void skip_space(LiteralCursor& c) {
  while (c.position < c.text.size() && is_space(c.text[c.position])) ++c.position;
}

bool at_end(const LiteralCursor& c) { return c.position >= c.text.size(); }
char peek(const LiteralCursor& c) { return c.text[c.position]; }

bool is_token_byte(char c) {
  return c == '+' || c == '-' || c == '_' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

std::optional<Json> read_quoted(LiteralCursor& c) {
  const char quote = peek(c);
  ++c.position;
  std::string out;
  while (true) {
    if (at_end(c)) return std::nullopt;
    const char b = c.text[c.position++];
    if (b == quote) break;
    if (b != '\\') {
      out.push_back(b);
      continue;
    }
    if (at_end(c)) return std::nullopt;
    const char e = c.text[c.position++];
    out.push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e);
  }
  if (!base::utf8_valid(out)) return std::nullopt;
  return Json(std::move(out));
}

// An integer of an optional sign and decimal digits that fits in signed 64 bits.
std::optional<std::int64_t> read_integer(std::string_view token) {
  bool negative = false;
  std::size_t i = 0;
  if (token[0] == '+' || token[0] == '-') {
    negative = token[0] == '-';
    i = 1;
  }
  if (i == token.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < token.size(); ++i) {
    const char d = token[i];
    if (d < '0' || d > '9') return std::nullopt;
    // Accumulate towards the sign so that the most negative value fits.
    if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
    const int digit = d - '0';
    if (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value)) {
      return std::nullopt;
    }
  }
  return value;
}

std::optional<double> read_float(std::string_view token) {
  // One sign at most: from_chars reads a '-' itself, not a '+'.
  if (!token.empty() && token[0] == '+') {
    token.remove_prefix(1);
    if (!token.empty() && token[0] == '-') return std::nullopt;
  }
  if (token.empty() || token[0] == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (end != token.data() + token.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow fails below; an underflow reads as the nearest subnormal or zero.
    value = std::strtod(std::string(token).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<Json> read_bare_token(LiteralCursor& c) {
  const std::uint64_t start = c.position;
  while (!at_end(c) && is_token_byte(peek(c))) ++c.position;
  std::string_view token = c.text.substr(start, c.position - start);
  if (token.empty()) return std::nullopt;
  if (token == "True") return Json(true);
  if (token == "False") return Json(false);
  if (token == "None") return Json();
  if (token.back() == 'L') token.remove_suffix(1);
  if (token.empty() || token == "+" || token == "-") return std::nullopt;
  if (auto integer = read_integer(token)) return Json(static_cast<long long>(*integer));
  if (auto number = read_float(token)) return Json(*number);
  return std::nullopt;
}

// The text a scalar mapping key stands for.
std::optional<std::string> key_text(Json key) {
  if (std::string* s = key.as_string()) return std::move(*s);
  if (key.is_null() || key.is_bool() || key.is_number()) return base::json_write(key);
  return std::nullopt;
}

std::optional<Json> read_mapping(LiteralCursor& c) {
  ++c.position;  // the opening brace
  Json object = Json::object();
  while (true) {
    skip_space(c);
    if (!at_end(c) && peek(c) == '}') {
      ++c.position;
      return object;
    }
    auto key = read_script_literal(c);
    if (!key) return std::nullopt;
    auto text = key_text(std::move(*key));
    if (!text) return std::nullopt;
    skip_space(c);
    if (at_end(c) || peek(c) != ':') return std::nullopt;
    ++c.position;
    auto value = read_script_literal(c);
    if (!value) return std::nullopt;
    object.set(std::move(*text), std::move(*value));
    skip_space(c);
    if (at_end(c)) return std::nullopt;
    if (peek(c) == ',') {
      ++c.position;
    } else if (peek(c) != '}') {
      return std::nullopt;
    }
  }
}

std::optional<Json> read_value(LiteralCursor& c) {
  skip_space(c);
  if (at_end(c)) return std::nullopt;
  switch (peek(c)) {
    case '\'':
    case '"':
      return read_quoted(c);
    case '(':
      return read_script_sequence(c, '(', ')');
    case '[':
      return read_script_sequence(c, '[', ']');
    case '{':
      return read_mapping(c);
    default:
      return read_bare_token(c);
  }
}

}  // namespace

std::optional<Json> read_script_literal(LiteralCursor& cursor) {
  cursor.depth += 1;
  std::optional<Json> out;
  if (cursor.depth <= kScriptLiteralMaxDepth && !at_end(cursor)) out = read_value(cursor);
  cursor.depth -= 1;
  return out;
}

std::optional<Json> read_script_sequence(LiteralCursor& cursor, char opening, char closing) {
  skip_space(cursor);
  if (!at_end(cursor) && peek(cursor) == opening) ++cursor.position;
  Json array = Json::array();
  while (true) {
    skip_space(cursor);
    if (!at_end(cursor) && peek(cursor) == closing) {
      ++cursor.position;
      return array;
    }
    auto element = read_script_literal(cursor);
    if (!element) return std::nullopt;
    array.push_back(std::move(*element));
    skip_space(cursor);
    if (at_end(cursor)) return std::nullopt;
    if (peek(cursor) == ',') {
      ++cursor.position;
    } else if (peek(cursor) != closing) {
      return std::nullopt;
    }
  }
}

std::optional<Json> parse_script_literal(std::string_view text) {
  LiteralCursor cursor{text, 0, 0};
  auto value = read_script_literal(cursor);
  if (!value) return std::nullopt;
  skip_space(cursor);
  if (!at_end(cursor)) return std::nullopt;
  return value;
}

}  // namespace zarvok::app
