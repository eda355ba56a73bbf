// The interface language and the translation of interface texts, images and fonts.
//
// Texts reach the player in the current interface language (`UI_LANGUAGE`, "pt-br" at start). They come as
// Portuguese texts written in the program, as source texts (the language of the game data and layouts), and
// as texts whose values were already filled in. Exact entries go through the language tables (with the
// reverse table as the alias from Portuguese to source texts); filled-in texts are recognised against the
// templates of the tables and rebuilt in the target language with their values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarvok/app/values/translation_tables.hpp"

namespace zarvok::app {

// ---- the interface language ----

// The current tag: one of the thirteen static tag texts, read under the shared lock.
std::string_view ui_language();
// Sets the language when the tag is exactly one of the thirteen; false (and no change) otherwise.
bool set_ui_language(std::string_view tag);

// ---- placeholders and templates ----

struct Placeholder {
  std::uint64_t kind = 0;   // 0 text ("{N}", "%s"), 1 integer ("%d"), 2 decimal ("%f")
  std::uint64_t index = 0;  // N for "{N}"; for printf-style ones their position among those of the text
  friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

// A text split at its placeholders; the pieces are slices of the text (one more piece than placeholders).
struct SplitText {
  std::vector<std::string_view> pieces;
  std::vector<Placeholder> placeholders;
};

// Nothing when the text holds no placeholder, or a per cent sign that starts no valid printf-style one
// ("100%", "50% off", "%%").
std::optional<SplitText> split_placeholders(std::string_view text);

// One usable table entry: the key split at its placeholders and the source text it stands for. Borrows the
// key and value texts.
struct TextTemplate {
  std::vector<std::string_view> pieces;
  std::vector<Placeholder> placeholders;
  std::string_view value;
  std::uint64_t literal_len = 0;  // bytes of all pieces
  bool key_has_cjk = false;       // the key holds a character in U+2E80..U+9FFF
};

// The template of an entry, or nothing when the key has no placeholder or its pieces hold fewer than two
// letters.
std::optional<TextTemplate> template_from_entry(std::string_view key, std::string_view value);
// The same rule under the name the host's translation entry points use.
inline std::optional<TextTemplate> template_entry_for(std::string_view source, std::string_view translated) {
  return template_from_entry(source, translated);
}

// Captured arguments by placeholder index, or nothing when the text does not fit the template.
std::optional<std::vector<std::string_view>> match_template(std::string_view text, const TextTemplate& tpl);

// TEMPLATE_LIST: templates from every reverse-table entry (key, value) and every key of the "pt-br" table
// (key, key), sorted by pieces and then by value so that the order does not depend on hash order.
struct TemplateList {
  std::vector<TextTemplate> sorted;
  // The same templates split by key_has_cjk, each in list order.
  std::vector<const TextTemplate*> latin;
  std::vector<const TextTemplate*> cjk;
};
TemplateList build_template_list(const TranslationTable& reverse, const TranslationTable& pt_br);

// ---- where the tables come from ----

// The tables the translation functions read. The embedded documents in the program; tests supply their own.
class TranslationSource {
 public:
  virtual ~TranslationSource() = default;
  // The table of a tag (an unknown tag gives the empty source-language table).
  virtual const TranslationTable& language(std::string_view tag) const = 0;
  virtual const TranslationTable& reverse() const = 0;
  virtual const TranslationTable& layout_texts() const = 0;
  virtual const TextSet& images() const = 0;
  virtual const TemplateList& templates() const = 0;
};

// The embedded documents, each built on first use.
const TranslationSource& embedded_translations();

// Tables held in memory.
class OwnedTranslations final : public TranslationSource {
 public:
  std::array<TranslationTable, kUiLanguageTags.size()> tables;
  TranslationTable reverse_table;
  TranslationTable layout_table;
  TextSet image_list;

  // Builds the template list; call once the tables are filled.
  void finish() { template_list = build_template_list(reverse_table, tables[translation_table_index("pt-br")]); }

  const TranslationTable& language(std::string_view tag) const override { return tables[translation_table_index(tag)]; }
  const TranslationTable& reverse() const override { return reverse_table; }
  const TranslationTable& layout_texts() const override { return layout_table; }
  const TextSet& images() const override { return image_list; }
  const TemplateList& templates() const override { return template_list; }

 private:
  TemplateList template_list;
};

// The fixed Portuguese overrides of a few source texts, supplied by the lobby (none until registered).
using PtBrOverride = std::optional<std::string_view> (*)(std::string_view text);
void set_pt_br_override(PtBrOverride override_fn);

// ---- exact translation ----

// The text in the language of `tag`, borrowed from a table or from the argument; never fails.
std::string_view translate_text(const TranslationSource& src, std::string_view tag, std::string_view text);
std::string_view translate_text(std::string_view tag, std::string_view text);

// A table's translation only, or nothing.
std::optional<std::string_view> find_translation(const TranslationSource& src, std::string_view tag,
                                                 std::string_view text);
std::optional<std::string_view> find_translation(std::string_view tag, std::string_view text);

// The source text of a row of the built-in Portuguese fallback table, or nothing.
std::optional<std::string_view> pt_br_fallback(std::string_view source);

// ---- translation with templates ----

// A text with its values already filled in, rebuilt in the language of `tag`; nothing when no template
// applies (the caller then uses the text or its exact translation).
std::optional<std::string> translate_template(const TranslationSource& src, std::string_view tag,
                                              std::string_view text);
std::optional<std::string> translate_template(std::string_view tag, std::string_view text);

// A Portuguese text written in the program, with its source text and arguments, in the current language.
std::string translate_string(const TranslationSource& src, std::string_view tag, std::string portuguese,
                             std::string_view source, std::span<const std::string> arguments);
std::string translate_string(std::string portuguese, std::string_view source, std::span<const std::string> arguments);
// translate_string without arguments.
std::string translate_str(const TranslationSource& src, std::string_view tag, std::string_view portuguese,
                          std::string_view source);
std::string translate_str(std::string_view portuguese, std::string_view source);
// translate_text with the current language.
std::string_view translate_ui_text(std::string_view text);
// The format translated into the language, each argument (also translated) put in place of the earlier of
// the next "%d" or "%s"; arguments beyond the placeholders are dropped.
std::string translate_format(const TranslationSource& src, std::string_view tag, std::string_view format,
                             std::span<const std::string> arguments);
std::string translate_format(std::string_view format, std::span<const std::string> arguments);
// HUD texts: the fixed HUD table first, then a template translation, else the exact translation.
std::string translate_hud_text(const TranslationSource& src, std::string_view tag, std::string_view text);
std::string translate_hud_text(std::string_view text);

// ---- images, fonts and voice ----

// "ui/resource_global/<tag>/<path>" for the first candidate tag whose variant is listed (the tag itself, or
// "en-us" for "zh-tw", then "en-us"); backslashes become slashes; nothing for "zh-cn".
std::optional<std::string> find_localized_image(const TranslationSource& src, std::string_view tag,
                                                std::string_view path);
std::optional<std::string> find_localized_image(std::string_view tag, std::string_view path);
// The current language's variant of a picture, or the path unchanged.
std::string localize_image_path(std::string_view path);

// The three layout fonts mapped to the font file of the tag.
std::map<std::string, std::string> language_font_map(std::string_view tag);
// The font file of a tag ("font/w58latin.ttf" for unknown tags).
std::string_view language_font(std::string_view tag);

// The voice language: the trimmed value of [settings] voice_language when the configuration is well formed
// and the value not blank, otherwise the default voice of the current tag.
std::string voice_language(std::optional<std::string_view> configured);
// The default voice of a tag ("english" for unknown tags).
std::string_view default_voice(std::string_view tag);

// Rewrites the image paths of a node tree to the tag's picture variants: depth first, each node before its
// children in child order; every visited node is marked changed. `Ops` is the UI kit's node access:
//   ops.children(node) -> range of node handles; ops.class_name(node) -> text;
//   ops.image_path(node) -> text; ops.set_image_path(node, text); ops.mark_changed(node).
template <class Node, class Ops>
void localize_node_images(const TranslationSource& src, std::string_view tag, const Node& root, Ops& ops) {
  std::vector<Node> work = {root};
  while (!work.empty()) {
    Node node = std::move(work.back());
    work.pop_back();
    ops.mark_changed(node);
    if (ops.class_name(node) == "ImageView") {
      if (auto variant = find_localized_image(src, tag, ops.image_path(node))) ops.set_image_path(node, *variant);
    }
    auto children = ops.children(node);
    for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back(*it);
  }
}

// Puts the translated text in place of the fixed source-language labels of a freshly loaded node tree (the
// training result panel). `Ops`: ops.text(node) -> text (a copy); ops.children(node) -> a snapshot of child
// handles; ops.set_node_text(node, text). No borrow of a node is held while its text is set.
template <class Node, class Ops>
void translate_fixed_labels(const Node& root, Ops& ops);

// The fixed labels: source text and Portuguese text.
struct FixedLabel {
  std::string_view source;
  std::string_view portuguese;
};
std::span<const FixedLabel> fixed_labels();

template <class Node, class Ops>
void translate_fixed_labels(const Node& root, Ops& ops) {
  std::vector<Node> work = {root};
  while (!work.empty()) {
    Node node = std::move(work.back());
    work.pop_back();
    const std::string text = ops.text(node);
    if (!text.empty()) {
      for (const FixedLabel& label : fixed_labels()) {
        if (text.size() == label.source.size() && text == label.source) {
          ops.set_node_text(node, translate_str(label.portuguese, label.source));
          break;
        }
      }
    }
    auto children = ops.children(node);
    for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back(*it);
  }
}

}  // namespace zarvok::app
