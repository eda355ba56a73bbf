#include "quandel/codec/preview.hpp"

#include <fmt/format.h>

#include <cmath>

namespace quandel::codec {

using zarvok::base::Json;

namespace {

bool over_limits(const ValuePreview& p) { return p.chars > kPreviewMaxChars - 1 || p.nodes > kPreviewMaxNodes - 1; }

// Length of the UTF-8 character that starts with byte c (1 for a stray byte).
std::size_t char_length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF7) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

std::string three_decimals(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return fmt::format("{:.3f}", v);
}

}  // namespace

void preview_push_text(ValuePreview& p, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (p.chars >= kPreviewMaxChars) {
      p.truncated = true;
      return;
    }
    const std::size_t n = std::min(char_length(static_cast<unsigned char>(text[i])), text.size() - i);
    p.text.append(text.substr(i, n));
    ++p.chars;
    i += n;
  }
}

void preview_text(ValuePreview& p, std::string_view bytes) {
  bytes = bytes.substr(0, std::min(bytes.size(), kPreviewTextBytes));
  const bool has_single = bytes.find('\'') != std::string_view::npos;
  const bool has_double = bytes.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  preview_push_text(p, std::string_view(&quote, 1));
  for (char ch : bytes) {
    if (over_limits(p)) {
      p.truncated = true;
      break;
    }
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t':
        preview_push_text(p, "\\t");
        continue;
      case '\n':
        preview_push_text(p, "\\n");
        continue;
      case '\r':
        preview_push_text(p, "\\r");
        continue;
      case '\\':
        preview_push_text(p, "\\\\");
        continue;
      default:
        break;
    }
    if (ch == quote) {
      const char escaped[2] = {'\\', quote};
      preview_push_text(p, std::string_view(escaped, 2));
    } else if (c < 0x20 || c > 0x7E) {
      preview_push_text(p, fmt::format("\\x{:02x}", c));
    } else {
      preview_push_text(p, std::string_view(&ch, 1));
    }
  }
  preview_push_text(p, std::string_view(&quote, 1));
}

void preview_floats(ValuePreview& p, std::string_view name, std::span<const float> values) {
  preview_push_text(p, name);
  preview_push_text(p, "(");
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) preview_push_text(p, ", ");
    preview_push_text(p, preview_float(static_cast<double>(values[i])));
  }
  preview_push_text(p, ")");
}

void preview_wire_value(const ProtocolCatalog& catalog, ValuePreview& p, const WireValue& value, PreviewHint hint,
                        std::uint32_t depth) {
  if (p.chars > kPreviewMaxChars - 1) {
    p.truncated = true;
    return;
  }
  if (p.nodes >= kPreviewMaxNodes || depth >= kPreviewMaxDepth) {
    p.truncated = true;
    return;
  }
  ++p.nodes;
  auto write_elements = [&](const WireItems& items) {
    preview_push_text(p, "[");
    for (const WireValue& item : items) {
      if (over_limits(p)) {
        p.truncated = true;
        break;
      }
      preview_wire_value(catalog, p, item, hint, depth + 1);
      preview_push_text(p, ",");
    }
    preview_push_text(p, "]");
  };
  switch (value.kind()) {
    case WireKind::Int:
      preview_push_text(p, fmt::format("{}", *value.as_int()));
      return;
    case WireKind::UInt:
      preview_push_text(p, fmt::format("{}", *value.as_uint()));
      return;
    case WireKind::Float:
      preview_push_text(p, three_decimals(*value.as_float()));
      return;
    case WireKind::Text:
      preview_text(p, *value.as_text());
      return;
    case WireKind::Bytes: {
      const auto& b = *value.as_bytes();
      preview_text(p, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      return;
    }
    case WireKind::Vector2: {
      const auto* v = value.as_vector2();
      const float c[] = {v->x, 0.0f, v->y};
      preview_floats(p, "vector", c);
      return;
    }
    case WireKind::Vector3: {
      const auto* v = value.as_vector3();
      const float c[] = {v->x, v->y, v->z};
      preview_floats(p, "vector", c);
      return;
    }
    case WireKind::Rotation: {
      const auto* v = value.as_rotation();
      const float c[] = {v->x, v->y, v->z, v->w};
      preview_floats(p, "rotation", c);
      return;
    }
    case WireKind::List:
      write_elements(*value.as_list());
      return;
    case WireKind::Struct: {
      const auto& values = *value.as_struct();
      if (hint.kind != PreviewHint::Kind::Structure || hint.structure >= catalog.structures.size()) {
        write_elements(values);
        return;
      }
      const Structure& s = catalog.structures[hint.structure];
      const std::size_t n = std::min(values.size(), s.fields.size());
      preview_push_text(p, "{");
      for (std::size_t i = 0; i < n; ++i) {
        if (over_limits(p)) {
          p.truncated = true;
          break;
        }
        preview_text(p, s.fields[i].name);
        preview_push_text(p, ":");
        preview_wire_value(catalog, p, values[i], PreviewHint::of(s.fields[i].type), depth + 1);
        preview_push_text(p, ",");
      }
      preview_push_text(p, "}");
      return;
    }
  }
}

std::string preview_call_args(const ProtocolCatalog& catalog, std::string_view name, Direction direction,
                              std::span<const WireValue> args) {
  const Protocol* protocol = find_protocol(catalog, Group::Game, direction, name);
  ValuePreview p;
  preview_push_text(p, "[");
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (p.chars > kPreviewMaxChars - 1 || p.nodes >= kPreviewMaxNodes) {
      p.truncated = true;
      break;
    }
    PreviewHint hint;
    if (protocol && i < protocol->fields.size()) hint = PreviewHint::of(protocol->fields[i].type);
    preview_wire_value(catalog, p, args[i], hint, 0);
    preview_push_text(p, ",");
  }
  preview_push_text(p, "]");
  if (p.truncated) p.text += "...";
  return std::move(p.text);
}

std::string preview_call_args(std::string_view name, Direction direction, std::span<const WireValue> args) {
  return preview_call_args(protocol_catalog(), name, direction, args);
}

void preview_json_value(ValuePreview& p, const Json& value, std::uint32_t depth) {
  if (p.chars > kPreviewMaxChars - 1 || p.nodes >= kPreviewMaxNodes || depth >= kPreviewMaxDepth) {
    p.truncated = true;
    return;
  }
  ++p.nodes;
  switch (value.kind()) {
    case zarvok::base::JsonKind::null:
      preview_push_text(p, "None");
      return;
    case zarvok::base::JsonKind::boolean:
      preview_push_text(p, *value.as_bool() ? "True" : "False");
      return;
    case zarvok::base::JsonKind::number: {
      const std::string& t = value.as_number()->text;
      if (t.find_first_of(".eE") != std::string::npos) {
        if (auto d = value.as_f64(); d && std::isfinite(*d)) {
          preview_push_text(p, three_decimals(*d));
          return;
        }
      }
      preview_push_text(p, t);
      return;
    }
    case zarvok::base::JsonKind::string:
      preview_text(p, *value.as_string());
      return;
    case zarvok::base::JsonKind::array:
      preview_push_text(p, "[");
      for (const Json& item : *value.as_array()) {
        if (over_limits(p)) {
          p.truncated = true;
          break;
        }
        preview_json_value(p, item, depth + 1);
        preview_push_text(p, ",");
      }
      preview_push_text(p, "]");
      return;
    case zarvok::base::JsonKind::object:
      preview_push_text(p, "{");
      for (const auto& member : *value.as_object()) {
        if (over_limits(p)) {
          p.truncated = true;
          break;
        }
        preview_text(p, member.key);
        preview_push_text(p, ":");
        preview_json_value(p, member.value, depth + 1);
        preview_push_text(p, ",");
      }
      preview_push_text(p, "}");
      return;
  }
}

std::string preview_json_args(std::span<const Json> args, std::size_t first, std::size_t second) {
  ValuePreview p;
  preview_push_text(p, "[");
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (over_limits(p)) {
      p.truncated = true;
      break;
    }
    bool written = false;
    if (i == first || i == second) {
      const auto* a = args[i].as_array();
      double c[3];
      bool vector = a && a->size() == 3;
      for (std::size_t k = 0; vector && k < 3; ++k) {
        auto d = (*a)[k].is_number() ? (*a)[k].as_f64() : std::nullopt;
        vector = d && std::isfinite(*d);
        if (vector) c[k] = *d;
      }
      if (vector) {
        ++p.nodes;
        preview_push_text(p, "vector(");
        preview_push_text(p, preview_float(c[0]));
        preview_push_text(p, ", ");
        preview_push_text(p, preview_float(c[1]));
        preview_push_text(p, ", ");
        preview_push_text(p, preview_float(c[2]));
        preview_push_text(p, ")");
        written = true;
      }
    }
    if (!written) preview_json_value(p, args[i], 1);
    preview_push_text(p, ",");
  }
  preview_push_text(p, "]");
  if (p.truncated) p.text += "...";
  return std::move(p.text);
}

std::string preview_float(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return fmt::format("{:g}", v);
}

}  // namespace quandel::codec
