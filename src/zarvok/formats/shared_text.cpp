#include "zarvok/formats/shared_text.hpp"

#include <algorithm>
#include <ostream>

namespace zarvok::formats {

SharedText::SharedText(std::string_view text) {
  if (text.size() <= kInlineBytes) {
    Inline& s = text_.emplace<Inline>();
    std::ranges::copy(text, s.bytes.begin());
    s.size = static_cast<std::uint8_t>(text.size());
  } else {
    text_.emplace<Shared>(std::make_shared<const std::string>(text));
  }
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace zarvok::formats
