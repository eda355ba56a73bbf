#include "zarvok/app/values/value_conversions.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "zarvok/app/values/py_dict.hpp"
#include "zarvok/app/values/utf8.hpp"

namespace zarvok::app {

using base::Json;

namespace {

std::unexpected<ValuesError> conversion_error(std::string message) {
  return values_error(ValuesError::Kind::Conversion, std::move(message));
}

}  // namespace

ValuesResult<std::string> value_as_text(const WireValue& value) {
  if (const std::string_view* text = value.as_text()) return std::string(*text);
  if (const auto* bytes = value.as_bytes()) {
    std::string text(bytes->begin(), bytes->end());
    if (!base::utf8_valid(text)) return conversion_error("profile name is not UTF-8");
    return text;
  }
  return conversion_error("profile name must be text");
}

ValuesResult<std::int64_t> value_as_int(const WireValue& value) {
  if (const std::int64_t* v = value.as_int()) return *v;
  if (const std::uint64_t* v = value.as_uint()) {
    if (*v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return conversion_error("profile integer exceeds i64");
    }
    return static_cast<std::int64_t>(*v);
  }
  return conversion_error("profile value must be an integer");
}

ValuesResult<std::uint64_t> value_to_inventory_u64(const WireValue& value) {
  if (const std::uint64_t* v = value.as_uint()) return *v;
  if (const std::int64_t* v = value.as_int()) {
    if (*v < 0) return conversion_error("negative inventory integer");
    return static_cast<std::uint64_t>(*v);
  }
  return conversion_error("inventory value must be an integer");
}

ValuesResult<std::uint32_t> inventory_value_to_u32(const WireValue& value) {
  auto wide = value_to_inventory_u64(value);
  if (!wide) return std::unexpected(std::move(wide.error()));
  if (*wide > 0xFFFFFFFFu) return conversion_error("inventory integer exceeds u32");
  return static_cast<std::uint32_t>(*wide);
}

bool json_truthy(const Json& value) {
  switch (value.kind()) {
    case base::JsonKind::null:
      return false;
    case base::JsonKind::boolean:
      return *value.as_bool();
    case base::JsonKind::number: {
      const auto f = value.as_f64();
      return !f || *f != 0.0;
    }
    case base::JsonKind::string:
      return !value.as_string()->empty();
    case base::JsonKind::array:
    case base::JsonKind::object:
      return value.size() != 0;
  }
  return true;
}

bool value_is_truthy(const Json& value) {
  if (value.is_null()) return false;
  if (const bool* b = value.as_bool()) return *b;
  if (const base::JsonNumber* n = value.as_number()) return n->text != "0";
  return true;
}

std::string value_to_string(const Json& value) {
  if (const std::string* s = value.as_string()) return *s;
  return base::json_write(value);
}

ValuesResult<std::vector<std::string>> appearance_object_keys(const Json& value) {
  PySet<PyTextKey> keys;
  const base::JsonObject* object = value.as_object();
  if (!object) return conversion_error("expected an appearance object");
  for (const base::JsonMember& member : *object) keys.add(member.key);
  return keys.members();
}

std::string escape_json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  utf8::for_each_utf16_unit(text, [&out](std::uint16_t unit) {
    switch (unit) {
      case '"':
        out += "\\\"";
        return;
      case '\\':
        out += "\\\\";
        return;
      case 0x08:
        out += "\\b";
        return;
      case '\t':
        out += "\\t";
        return;
      case '\n':
        out += "\\n";
        return;
      case 0x0C:
        out += "\\f";
        return;
      case '\r':
        out += "\\r";
        return;
      default:
        if (unit >= 0x20 && unit <= 0x7E) {
          out.push_back(static_cast<char>(unit));
        } else {
          out += fmt::format("\\u{:04x}", unit);
        }
    }
  });
  return out;
}

std::string json_error_text(base::JsonError error) {
  if (error.line == 0) return std::move(error.message);
  return fmt::format("{} at line {} column {}", error.message, error.line, error.column);
}

bool dyn_values_equal(const Json& a, const Json& b) {
  if (a.kind() != b.kind()) return false;
  if (const base::JsonArray* x = a.as_array()) {
    const base::JsonArray& y = *b.as_array();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!dyn_values_equal((*x)[i], y[i])) return false;
    }
    return true;
  }
  if (const base::JsonObject* x = a.as_object()) {
    if (x->size() != b.size()) return false;
    for (const base::JsonMember& member : *x) {
      const Json* other = b.find(member.key);
      if (!other || !dyn_values_equal(member.value, *other)) return false;
    }
    return true;
  }
  return a == b;  // null, booleans, number texts, texts
}

namespace {

class ReprWriter {
 public:
  static constexpr std::size_t kMaxChars = 300;
  static constexpr std::size_t kMaxValues = 1024;
  static constexpr std::size_t kMaxDepth = 32;
  static constexpr std::size_t kMaxTextChars = 80;

  std::string finish(const Json& value) {
    write(value, 0);
    if (cut_) out_ += "...";
    return std::move(out_);
  }

 private:
  // Appends ASCII text within the character budget; false once the budget is spent.
  bool put(std::string_view ascii) {
    for (char c : ascii) {
      if (chars_ >= kMaxChars) {
        cut_ = true;
        return false;
      }
      out_.push_back(c);
      ++chars_;
    }
    return true;
  }
  bool put_char(char32_t c) {
    if (chars_ >= kMaxChars) {
      cut_ = true;
      return false;
    }
    base::utf8_append(out_, c);
    ++chars_;
    return true;
  }

  bool write_text(std::string_view text) {
    if (!put("'")) return false;
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < text.size()) {
      if (count == kMaxTextChars) {
        cut_ = true;
        break;
      }
      const char32_t c = base::utf8_next(text, pos);
      ++count;
      bool ok = true;
      switch (c) {
        case '\\':
          ok = put("\\\\");
          break;
        case '\'':
          ok = put("\\'");
          break;
        case '\n':
          ok = put("\\n");
          break;
        case '\r':
          ok = put("\\r");
          break;
        case '\t':
          ok = put("\\t");
          break;
        default:
          ok = (c < 0x20 || c == 0x7F) ? put(fmt::format("\\x{:02x}", static_cast<unsigned>(c))) : put_char(c);
      }
      if (!ok) return false;
    }
    return put("'");
  }

  bool write_number(const base::JsonNumber& number) {
    if (number.text.find_first_of(".eE") == std::string::npos) return put(number.text);
    const auto f = Json(number).as_f64();
    if (!f || !std::isfinite(*f)) return put(number.text);
    const Json reprinted(*f);
    return put(reprinted.as_number()->text);
  }

  bool write(const Json& value, std::size_t depth) {
    if (++values_ > kMaxValues || depth >= kMaxDepth) {
      cut_ = true;
      return false;
    }
    switch (value.kind()) {
      case base::JsonKind::null:
        return put("None");
      case base::JsonKind::boolean:
        return put(*value.as_bool() ? "True" : "False");
      case base::JsonKind::number:
        return write_number(*value.as_number());
      case base::JsonKind::string:
        return write_text(*value.as_string());
      case base::JsonKind::array: {
        if (!put("[")) return false;
        bool first = true;
        for (const Json& item : *value.as_array()) {
          if (!first && !put(",")) return false;
          first = false;
          if (!write(item, depth + 1)) return false;
        }
        return put("]");
      }
      case base::JsonKind::object: {
        if (!put("{")) return false;
        bool first = true;
        for (const base::JsonMember& member : *value.as_object()) {
          if (!first && !put(",")) return false;
          first = false;
          if (!write_text(member.key) || !put(":") || !write(member.value, depth + 1)) return false;
        }
        return put("}");
      }
    }
    return true;
  }

  std::string out_;
  std::size_t chars_ = 0;
  std::size_t values_ = 0;
  bool cut_ = false;
};

}  // namespace

std::string json_repr_text(const Json& value) { return ReprWriter().finish(value); }

}  // namespace zarvok::app
