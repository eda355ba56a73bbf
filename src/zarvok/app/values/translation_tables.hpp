// The embedded tables behind every translation of interface texts: one table per interface language (source
// text to that language's text), the reverse table (Portuguese interface text back to the source text), the
// global image list (which pictures have a language variant) and the layout texts (Portuguese for texts found
// in layout files). Each is built on first use and read-only afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "zarvok/app/values/values_error.hpp"

namespace zarvok::app {

// The thirteen interface languages, in table-index order. Index 0 ("zh-cn") is the source language: its
// table is empty.
inline constexpr std::array<std::string_view, 13> kUiLanguageTags = {"zh-cn", "zh-tw", "en-us", "es-es", "fr-fr",
                                                                     "pt-br", "de-de", "ja-jp", "ko-kr", "ru-ru",
                                                                     "id-id", "th-th", "vi-vn"};

// The index of a tag: exactly five bytes, compared byte for byte; anything else is 0 ("zh-cn").
std::size_t translation_table_index(std::string_view tag);

// The static tag text equal to `tag`, or nothing when it is not one of the thirteen.
std::optional<std::string_view> known_ui_language(std::string_view tag);

// A hash text map whose hash is seeded at random per table, so its iteration order changes from run to run:
// nothing may depend on it without sorting. A table read from a document keeps the document's bytes and
// points into them, so building it allocates little beyond one flat slot array.
class TranslationTable {
 public:
  TranslationTable();
  TranslationTable(TranslationTable&&) noexcept = default;
  TranslationTable& operator=(TranslationTable&&) noexcept = default;

  // The translation of `source`, borrowed from the table; nothing when there is none.
  std::optional<std::string_view> find(std::string_view source) const;
  bool contains(std::string_view source) const { return find(source).has_value(); }
  // Stores an entry (the texts are copied); a key met again keeps its last value.
  void insert(std::string_view source, std::string_view translated);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  template <class Fn>
  void for_each(Fn&& fn) const {
    for (const Slot& s : slots_) {
      if (s.used) fn(s.key, s.value);
    }
  }

  // Builds a table from a JSON object of texts, parsing `document` in place (the table keeps it).
  static ValuesResult<TranslationTable> from_document(std::string document, std::string_view label);

 private:
  struct Slot {
    std::string_view key;
    std::string_view value;
    bool used = false;
  };
  std::size_t hash(std::string_view s) const;
  // Stores views that outlive the table's use (into storage_ or owned_).
  void put(std::string_view key, std::string_view value);
  void grow();

  std::uint64_t seed_ = 0;
  std::vector<Slot> slots_;  // linear probing, a power of two, at most half full
  std::size_t size_ = 0;
  std::string storage_;            // the document the views point into
  std::deque<std::string> owned_;  // texts inserted one by one
};

// A set of texts ("en-us/icon_item/142028.png").
class TextSet {
 public:
  bool contains(std::string_view text) const { return set_.find(text) != set_.end(); }
  void insert(std::string text) { set_.insert(std::move(text)); }
  std::size_t size() const { return set_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  std::unordered_set<std::string, Hash, Equal> set_;
};

// Builds a table from a zlib stream holding one JSON object of texts (values must be texts). Errors begin
// "original translation table".
ValuesResult<TranslationTable> load_translation_table(std::span<const std::byte> compressed);
// The same from the inflated JSON text.
ValuesResult<TranslationTable> translation_table_from_json(std::string_view json);
// The global image list from its JSON array of texts. Errors begin "original global_image_list".
ValuesResult<TextSet> image_list_from_json(std::string_view json);
// The layout texts from their document: an object whose field "texts" (exactly once) maps source texts to
// Portuguese; "csbs" and other fields are skipped. Errors begin "original CSB translations".
ValuesResult<TranslationTable> csb_translations_from_json(std::string_view json);

// ---- the embedded documents, built on first use (a broken document stops the program) ----

// The table of a language tag; an unknown tag gives the empty "zh-cn" table.
const TranslationTable& translation_table_for(std::string_view tag);
// REVERSE_TRANSLATION_TABLE: Portuguese interface texts (and a few source texts) to source texts. It is also
// the alias table that maps texts as the program writes them to the keys of the language tables.
const TranslationTable& reverse_translation_table();
// The reverse table under the name of its alias role.
inline const TranslationTable& text_alias_table() { return reverse_translation_table(); }
// GLOBAL_IMAGE_LIST.
const TextSet& global_image_list();
// CSB_TRANSLATIONS: the layout text table.
const TranslationTable& csb_translations();
inline const TranslationTable& layout_text_table() { return csb_translations(); }

}  // namespace zarvok::app
