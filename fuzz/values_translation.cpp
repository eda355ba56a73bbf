// Translation placeholders and templates on hostile text. The input is lines: a table key, its value, a text to
// translate, then arguments. A split key must be its pieces with the placeholders between them; a text that fits
// the key's template must be the template with the captured arguments put back; and translating through small
// tables made of these lines must end without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "zarvok/app/values/ui_language.hpp"

using namespace zarvok::app;

namespace {

// Whether `piece` lies inside `text` at or after `from`; returns where it ends.
bool slice_at(std::string_view text, std::string_view piece, std::size_t& from) {
  if (piece.empty()) return true;
  if (piece.data() < text.data() + from || piece.data() + piece.size() > text.data() + text.size()) return false;
  from = static_cast<std::size_t>(piece.data() + piece.size() - text.data());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (lines.size() < 8) {
    const std::size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (lines.size() < 3) lines.emplace_back();
  const std::string_view key = lines[0], value = lines[1], text = lines[2];
  const std::vector<std::string> arguments(lines.begin() + 3, lines.end());

  if (auto split = split_placeholders(key)) {
    if (split->placeholders.empty() || split->pieces.size() != split->placeholders.size() + 1) std::abort();
    std::size_t from = 0;
    for (const std::string_view piece : split->pieces) {
      if (!slice_at(key, piece, from)) std::abort();
    }
    for (const Placeholder& p : split->placeholders) {
      if (p.kind > 2) std::abort();
    }
  }

  if (auto tpl = template_from_entry(key, value)) {
    if (auto captured = match_template(text, *tpl)) {
      if (captured->size() != tpl->placeholders.size()) std::abort();
      std::string rebuilt(tpl->pieces[0]);
      for (std::size_t i = 0; i < tpl->placeholders.size(); ++i) {
        rebuilt += (*captured)[tpl->placeholders[i].index];
        rebuilt += tpl->pieces[i + 1];
      }
      if (rebuilt != text) std::abort();
    }
  }

  OwnedTranslations tables;
  tables.tables[translation_table_index("pt-br")].insert(key, key);
  tables.tables[translation_table_index("en-us")].insert(value, text);
  tables.reverse_table.insert(key, value);
  tables.finish();
  for (const std::string_view tag : {std::string_view("en-us"), std::string_view("pt-br"), std::string_view("zh-cn")}) {
    (void)translate_template(tables, tag, text);
    (void)translate_format(tables, tag, key, arguments);
    (void)translate_string(tables, tag, std::string(text), key, arguments);
    (void)translate_hud_text(tables, tag, text);
  }
  return 0;
}
