#include "zarvok/formats/tree.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "base/check.hpp"
#include "base/strings.hpp"
#include "base/unicode_space.hpp"

namespace zarvok::formats {

namespace {

// Length of the white-space character at text[i], or 0 when there is none there.
std::size_t space_len(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  std::size_t len = 0;
  return base::is_unicode_space(base::unicode_char_at(text, i, len)) ? len : 0;
}

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (std::size_t len = space_len(text, i)) i += len;
  return i;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t hit = s.find(from, at);
    if (hit == std::string::npos) break;
    out.append(s, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  if (at == 0) return;
  out.append(s, at, std::string::npos);
  s = std::move(out);
}

// An unsigned 64-bit decimal with an optional leading '+'.
std::optional<std::uint64_t> parse_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return base::parse_uint<std::uint64_t>(text);
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The magnitude is read wide enough for the most negative value.
  const std::optional<std::uint64_t> magnitude = base::parse_uint<std::uint64_t>(text);
  if (!magnitude) return std::nullopt;
  const std::uint64_t mag = *magnitude;
  if (negative) {
    if (mag > std::uint64_t{1} << 63) return std::nullopt;
    return static_cast<std::int64_t>(0 - mag);
  }
  if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(mag);
}

// A decimal number: optional sign, digits with an optional fraction (or a fraction alone), optional exponent.
// A magnitude too large for a float reads as infinity (refused by the callers); one too small reads as zero of
// its sign, however small it is.
std::optional<float> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t body = i;
  auto is_digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  // The power of ten of the first nonzero digit, before the exponent is applied.
  std::int64_t order = 0;
  bool nonzero = false;
  std::size_t digits = 0;
  for (; is_digit(i); ++i, ++digits) {
    if (nonzero) {
      ++order;
    } else if (text[i] != '0') {
      nonzero = true;
    }
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (std::int64_t place = -1; is_digit(i); ++i, ++digits, --place) {
      if (!nonzero && text[i] != '0') {
        nonzero = true;
        order = place;
      }
    }
  }
  if (digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    std::size_t exp_digits = 0;
    // Past a million the exponent decides the range on its own, so larger ones are held there.
    for (; is_digit(i); ++i, ++exp_digits) exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1000000);
    if (exp_digits == 0) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  float v = 0;
  auto [end, ec] = std::from_chars(text.data() + body, text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Only a nonzero value can be out of range; the float limits lie far on either side of 1.
    v = order + exponent < 0 ? 0.0f : std::numeric_limits<float>::infinity();
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// The end of a tag: the first '>' outside a quoted stretch, searched from `from`; npos when there is none.
std::size_t tag_end(std::string_view text, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

ReadResult<TreeAttributes> parse_tree_attributes(std::string_view text) {
  TreeAttributes out;
  std::size_t i = 0;
  for (;;) {
    i = skip_space(text, i);
    if (i >= text.size() || text.substr(i) == "/") return out;
    const std::size_t name_start = i;
    while (i < text.size() && text[i] != '=' && space_len(text, i) == 0) ++i;
    if (i >= text.size()) return malformed("tree: missing attribute value");
    if (i == name_start) return malformed("tree: empty attribute name");
    std::string name(text.substr(name_start, i - name_start));
    i = skip_space(text, i);
    if (i >= text.size() || text[i] != '=') return malformed("tree: missing =");
    i = skip_space(text, i + 1);
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return malformed("tree: unquoted attribute");
    const char quote = text[i];
    const std::size_t close = text.find(quote, i + 1);
    if (close == std::string_view::npos) return malformed("tree: unterminated attribute");
    std::string value(text.substr(i + 1, close - i - 1));
    replace_all(value, "&quot;", "\"");
    replace_all(value, "&apos;", "'");
    replace_all(value, "&lt;", "<");
    replace_all(value, "&gt;", ">");
    replace_all(value, "&amp;", "&");
    if (!out.emplace(std::move(name), std::move(value)).second) return malformed("tree: duplicate attribute");
    i = close + 1;
  }
}

ReadResult<std::array<float, 3>> tree_attr_vec3(const TreeAttributes& attributes, std::string_view name,
                                                std::array<float, 3> fallback) {
  auto it = attributes.find(std::string(name));
  if (it == attributes.end()) return fallback;
  auto invalid = [&] { return malformed(fmt::format("tree: invalid {}", name)); };
  std::array<float, 3> out{};
  std::string_view rest = it->second;
  std::size_t pieces = 0;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = base::trim_unicode_space(rest.substr(0, comma));
    if (pieces == 3) return invalid();
    auto v = parse_decimal(piece);
    if (!v || !std::isfinite(*v)) return invalid();
    out[pieces++] = *v;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (pieces != 3) return invalid();
  return out;
}

ReadResult<std::vector<TreeInstance>> read_tree(std::span<const std::uint8_t> document, float origin_x,
                                                float origin_z) {
  if (!utf8_valid(document)) return malformed("tree: invalid UTF-8");
  const std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());

  enum class Section { None, Models, Files };
  Section section = Section::None;
  std::vector<TreeAttributes> trees;
  std::map<std::uint64_t, SharedText> files;

  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find('<', at);
    if (open == std::string_view::npos) break;
    if (text.substr(open + 1, 3) == "!--") {
      const std::size_t close = text.find("-->", open + 4);
      if (close == std::string_view::npos) return malformed("tree: unterminated comment");
      at = close + 3;
      continue;
    }
    const std::size_t close = tag_end(text, open + 1);
    if (close == std::string_view::npos) return malformed("tree: unterminated tag");
    at = close + 1;
    const std::string_view tag = base::trim_unicode_space(text.substr(open + 1, close - open - 1));
    std::size_t name_end = 0;
    while (name_end < tag.size() && space_len(tag, name_end) == 0) ++name_end;
    const std::string_view name = tag.substr(0, name_end);
    const std::string_view rest = tag.substr(name_end);

    if (name == "Models") {
      section = Section::Models;
    } else if (name == "AllFiles") {
      section = Section::Files;
    } else if (name == "/Models" || name == "/AllFiles") {
      section = Section::None;
    } else if (name == "Tree" && section == Section::Models) {
      ZK_TRY(attributes, parse_tree_attributes(rest));
      trees.push_back(std::move(*attributes));
    } else if (name.starts_with("File_") && section == Section::Files) {
      auto index = parse_index(name.substr(5));
      if (!index) return malformed("tree: bad file index");
      ZK_TRY(attributes, parse_tree_attributes(rest));
      auto path = attributes->find("Path");
      if (path == attributes->end()) return malformed("tree: missing file path");
      if (!files.emplace(*index, SharedText(path->second)).second) return malformed("tree: duplicate file index");
    }
  }

  std::vector<TreeInstance> out;
  out.reserve(trees.size());
  for (const TreeAttributes& a : trees) {
    TreeInstance tree;
    auto path = a.find("Path");
    if (path == a.end()) return malformed("tree: missing Path");
    auto index = parse_index(path->second);
    if (!index) return malformed("tree: invalid path index");
    ZK_TRY(position, tree_attr_vec3(a, "Position", {0, 0, 0}));
    tree.position = {(*position)[0] + origin_x, (*position)[1], (*position)[2] + origin_z};
    for (float x : tree.position) {
      if (!std::isfinite(x)) return malformed("tree: non-finite position");
    }
    auto name = a.find("Name");
    if (name == a.end()) return malformed("tree: missing Name");
    tree.name = name->second;
    auto file = files.find(*index);
    if (file == files.end()) return malformed("tree: unresolved path index");
    tree.path = file->second;
    if (auto user = a.find("UserID0"); user != a.end()) {
      auto id = parse_signed(user->second);
      if (!id) return malformed("tree: invalid user id");
      tree.user_id = *id;
    }
    ZK_TRY(scale, tree_attr_vec3(a, "Scale", {1, 1, 1}));
    ZK_TRY(normal, tree_attr_vec3(a, "Normal", {0, 1, 0}));
    tree.scale = *scale;
    tree.normal = *normal;
    out.push_back(std::move(tree));
  }
  return out;
}

std::optional<std::string> tree_model_path(std::string_view model_path) {
  if (model_path.empty()) return std::nullopt;
  std::string s = base::ascii_lower(model_path);
  std::ranges::replace(s, '\\', '/');
  if (!s.ends_with(".gim")) return std::nullopt;
  s.resize(s.size() - 4);
  s += "_tree.gim";
  return s;
}

}  // namespace zarvok::formats
