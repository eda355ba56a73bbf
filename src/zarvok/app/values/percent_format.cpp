#include "zarvok/app/values/percent_format.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace zarvok::app {
namespace {

bool printable(char32_t c) {
  if (c == ' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

ValuesResult<std::string> format(std::string_view format, std::span<const std::string> arguments,
                                 std::string_view unsupported) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);  // bytes of multi-byte characters are copied one by one
      continue;
    }
    const char directive = i + 1 < format.size() ? format[i + 1] : '\0';
    if (i + 1 < format.size() && directive == '%') {
      out.push_back('%');
    } else if (i + 1 < format.size() && directive == 's') {
      if (next >= arguments.size())
        return values_error(ValuesError::Kind::Format, "not enough arguments for format string");
      out += arguments[next++];
    } else {
      return values_error(ValuesError::Kind::Format, std::string(unsupported) + quoted_literal(format));
    }
    ++i;
  }
  if (next < arguments.size()) {
    return values_error(ValuesError::Kind::Format, "not all arguments converted during string formatting");
  }
  return out;
}

}  // namespace

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::utf8_next(text, pos);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (printable(c)) {
          out.append(text.substr(start, pos - start));
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
    }
  }
  out += '"';
  return out;
}

ValuesResult<std::string> py_percent_format(std::string_view format_text, std::span<const std::string> arguments) {
  return format(format_text, arguments, "unsupported format directive in ");
}

ValuesResult<std::string> py_percent_format_values(std::string_view format_text,
                                                   std::span<const std::string> arguments) {
  return format(format_text, arguments, "unsupported format in ");
}

}  // namespace zarvok::app
