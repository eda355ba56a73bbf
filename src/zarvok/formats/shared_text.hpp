// SharedText: an immutable text whose copies share one buffer.
//
// The readers' records repeat texts that their file states once: an element or attribute name from a binary XML
// pool, a model path from a scene's or a tree file's file table. Held as SharedText, such a text costs its bytes
// once however many records carry it, so what a reader returns stays proportional to the file it read (a plain
// string per record would let a small file with one long name used many times ask for gigabytes).
//
// Texts of up to 23 bytes are kept inline, so copying a short name allocates nothing and touches no shared count;
// a longer text is one reference-counted buffer. A SharedText reads as a std::string_view and compares, orders and
// prints as its text.
#pragma once

#include <fmt/format.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace zarvok::formats {

namespace shared_text_detail {
inline constexpr std::size_t kInlineBytes = 23;
struct Inline {
  std::array<char, kInlineBytes> bytes{};
  std::uint8_t size = 0;
};
}  // namespace shared_text_detail

class SharedText {
 public:
  static constexpr std::size_t kInlineBytes = shared_text_detail::kInlineBytes;

  SharedText() noexcept = default;
  explicit SharedText(std::string_view text);
  SharedText& operator=(std::string_view text) { return *this = SharedText(text); }

  std::string_view view() const noexcept {
    if (const Inline* s = std::get_if<Inline>(&text_)) return {s->bytes.data(), s->size};
    return *std::get<Shared>(text_);
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return view().empty(); }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

 private:
  using Inline = shared_text_detail::Inline;
  using Shared = std::shared_ptr<const std::string>;
  std::variant<Inline, Shared> text_;
};

}  // namespace zarvok::formats

template <>
struct fmt::formatter<zarvok::formats::SharedText> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zarvok::formats::SharedText& text, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(text.view(), ctx);
  }
};
