#include "zarvok/app/values/translation_tables.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "base/embedded.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "zarvok/app/values/lazy_table.hpp"
#include "zarvok/app/values/value_conversions.hpp"

namespace zarvok::app {
namespace {

constexpr std::string_view kTableError = "original translation table";
constexpr std::string_view kImageListError = "original global_image_list";
constexpr std::string_view kCsbError = "original CSB translations";

ValuesError fmt_error(std::string_view label, std::string_view detail) {
  return ValuesError{ValuesError::Kind::Table, std::string(label) + ": " + std::string(detail)};
}

// Inflated tables are below 2 MB; anything far beyond that is not one of ours.
constexpr std::size_t kMaxInflated = 64u << 20;

std::expected<std::string, std::string> inflate_stream(std::span<const std::byte> compressed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(std::string("inflate init failed"));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (out.size() >= kMaxInflated) {
      inflateEnd(&z);
      return std::unexpected(std::string("inflated document too large"));
    }
    const std::size_t have = out.size();
    // Language tables inflate to about four to five times their compressed size.
    const std::size_t first = std::max<std::size_t>(65536, compressed.size() * 5);
    out.resize(have == 0 ? first : have * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    z.avail_out = static_cast<uInt>(out.size() - have);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated stream
  }
  const bool complete = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!complete) return std::unexpected(std::string(z.msg ? z.msg : "corrupt or truncated zlib stream"));
  return out;
}

ValuesResult<TranslationTable> table_from_object(std::string_view label, const base::Json& document) {
  const base::JsonObject* object = document.as_object();
  if (!object) return std::unexpected(fmt_error(label, "the document is not an object"));
  TranslationTable table;
  for (const base::JsonMember& member : *object) {
    const std::string* value = member.value.as_string();
    if (!value) return std::unexpected(fmt_error(label, "a value is not a text (" + member.key + ")"));
    table.insert(member.key, *value);
  }
  return table;
}

std::uint64_t random_seed() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator();
}

const base::EmbeddedFile& require_embedded(std::string_view label, std::string_view path, base::EmbeddedFile& file) {
  file = base::embedded_file(path);
  if (!file.found) base::fatal("{}: no embedded document {}", label, path);
  return file;
}

}  // namespace

std::size_t translation_table_index(std::string_view tag) {
  if (tag.size() != 5) return 0;
  for (std::size_t i = 0; i < kUiLanguageTags.size(); ++i) {
    if (kUiLanguageTags[i] == tag) return i;
  }
  return 0;
}

std::optional<std::string_view> known_ui_language(std::string_view tag) {
  if (tag.size() != 5) return std::nullopt;
  for (std::string_view known : kUiLanguageTags) {
    if (known == tag) return known;
  }
  return std::nullopt;
}

TranslationTable::TranslationTable() : seed_(random_seed()), slots_(16) {}

std::size_t TranslationTable::hash(std::string_view s) const {
  std::uint64_t x = std::hash<std::string_view>{}(s) ^ seed_;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::size_t>(x ^ (x >> 31));
}

std::optional<std::string_view> TranslationTable::find(std::string_view source) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash(source) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.used) return std::nullopt;
    if (s.key == source) return s.value;
  }
}

void TranslationTable::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  size_ = 0;
  for (const Slot& s : old) {
    if (s.used) put(s.key, s.value);
  }
}

void TranslationTable::put(std::string_view key, std::string_view value) {
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.used) {
      s = Slot{key, value, true};
      ++size_;
      return;
    }
    if (s.key == key) {
      s.value = value;
      return;
    }
  }
}

void TranslationTable::insert(std::string_view source, std::string_view translated) {
  const std::string& key = owned_.emplace_back(source);
  const std::string& value = owned_.emplace_back(translated);
  put(key, value);
}

namespace {

// Reads a flat object of texts in place: keys and values are decoded inside the buffer and the table keeps
// views of them.
class TextObjectReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TextObjectReader> {
 public:
  explicit TextObjectReader(std::vector<std::pair<std::string_view, std::string_view>>& entries) : entries_(entries) {}

  bool StartObject() { return ++depth_ == 1 || fail("nested values are not texts"); }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    key_ = std::string_view(s, length);
    return true;
  }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    if (depth_ != 1) return fail("the document is not an object");
    entries_.emplace_back(key_, std::string_view(s, length));
    return true;
  }
  // Every other value is a format error.
  bool Default() { return fail(depth_ == 0 ? "the document is not an object" : "a value is not a text"); }

  const std::string& failure() const { return failure_; }

 private:
  bool fail(std::string_view why) {
    if (failure_.empty())
      failure_ = depth_ == 1 && !key_.empty() ? std::string(why) + " (" + std::string(key_) + ")" : std::string(why);
    return false;
  }

  std::vector<std::pair<std::string_view, std::string_view>>& entries_;
  std::string_view key_;
  int depth_ = 0;
  std::string failure_;
};

// " at line L column C" of a byte offset.
std::string position_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

ValuesResult<TranslationTable> TranslationTable::from_document(std::string document, std::string_view label) {
  if (document.find('\0') != std::string::npos) return std::unexpected(fmt_error(label, "NUL byte in the document"));
  // The raw bytes are checked once, much faster than the reader's own per-character check; texts that came
  // from \u escapes are checked again after decoding (a lone surrogate escape decodes to invalid UTF-8).
  if (!base::utf8_valid(document)) return std::unexpected(fmt_error(label, "the document is not UTF-8"));
  const bool escapes = document.find("\\u") != std::string::npos;
  // Error positions are counted on an untouched copy only when something fails.
  TranslationTable table;
  table.storage_ = std::move(document);
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  entries.reserve(table.storage_.size() / 64);
  TextObjectReader handler(entries);
  rapidjson::InsituStringStream stream(table.storage_.data());
  rapidjson::Reader reader;
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag>(stream, handler);
  if (!result) {
    if (!handler.failure().empty()) return std::unexpected(fmt_error(label, handler.failure()));
    return std::unexpected(fmt_error(label, std::string(rapidjson::GetParseError_En(result.Code())) +
                                                position_text(table.storage_, result.Offset())));
  }
  if (escapes) {
    for (const auto& [key, value] : entries) {
      if (!base::utf8_valid(key) || !base::utf8_valid(value))
        return std::unexpected(fmt_error(label, "a text is not UTF-8"));
    }
  }
  std::size_t capacity = 16;
  while (capacity < entries.size() * 2 + 2) capacity <<= 1;
  table.slots_.assign(capacity, Slot{});
  for (const auto& [key, value] : entries) table.put(key, value);
  return table;
}

ValuesResult<TranslationTable> translation_table_from_json(std::string_view json) {
  // The document is copied once and parsed in place; the copy holds every text of the table.
  std::string document;
  document.reserve(json.size() + 1);
  document.assign(json);
  return TranslationTable::from_document(std::move(document), kTableError);
}

ValuesResult<TranslationTable> load_translation_table(std::span<const std::byte> compressed) {
  auto json = inflate_stream(compressed);
  if (!json) return std::unexpected(fmt_error(kTableError, json.error()));
  return TranslationTable::from_document(std::move(*json), kTableError);
}

ValuesResult<TextSet> image_list_from_json(std::string_view json) {
  auto document = base::json_parse(json);
  if (!document) return std::unexpected(fmt_error(kImageListError, json_error_text(std::move(document.error()))));
  base::JsonArray* array = document->as_array();
  if (!array) return std::unexpected(fmt_error(kImageListError, "the document is not an array"));
  TextSet set;
  for (base::Json& item : *array) {
    std::string* path = item.as_string();
    if (!path) return std::unexpected(fmt_error(kImageListError, "an entry is not a text"));
    set.insert(std::move(*path));
  }
  return set;
}

ValuesResult<TranslationTable> csb_translations_from_json(std::string_view json) {
  // Repeated keys are refused so that a second "texts" field cannot pass unnoticed.
  base::JsonReadOptions options;
  options.refuse_duplicate_keys = true;
  auto document = base::json_parse(json, options);
  if (!document) return std::unexpected(fmt_error(kCsbError, json_error_text(std::move(document.error()))));
  if (!document->is_object()) return std::unexpected(fmt_error(kCsbError, "the document is not an object"));
  base::Json* texts = document->find("texts");
  if (!texts) return std::unexpected(fmt_error(kCsbError, "missing field `texts`"));
  return table_from_object(kCsbError, *texts);
}

// ---- the embedded documents ----

namespace {

template <std::size_t Index>
std::expected<TranslationTable, std::string> load_language_table() {
  if constexpr (Index == 0) {
    return TranslationTable();  // the source language
  } else {
    base::EmbeddedFile file;
    const std::string path = "translations/" + std::string(kUiLanguageTags[Index]) + ".json";
    return with_error_text(translation_table_from_json(require_embedded(kTableError, path, file).text()));
  }
}

template <std::size_t... I>
std::array<LazyTable<TranslationTable>, sizeof...(I)>& language_tables(std::index_sequence<I...>) {
  static std::array<LazyTable<TranslationTable>, sizeof...(I)> tables = {
      LazyTable<TranslationTable>(&load_language_table<I>)...};
  return tables;
}

std::expected<TranslationTable, std::string> load_reverse_table() {
  base::EmbeddedFile file;
  return with_error_text(
      translation_table_from_json(require_embedded(kTableError, "translations/reverse.json", file).text()));
}

std::expected<TextSet, std::string> load_image_list() {
  base::EmbeddedFile file;
  return with_error_text(
      image_list_from_json(require_embedded(kImageListError, "translations/global_image_list.json", file).text()));
}

std::expected<TranslationTable, std::string> load_csb_translations() {
  base::EmbeddedFile file;
  return with_error_text(
      csb_translations_from_json(require_embedded(kCsbError, "translations/csb_translations.json", file).text()));
}

}  // namespace

const TranslationTable& translation_table_for(std::string_view tag) {
  auto& tables = language_tables(std::make_index_sequence<kUiLanguageTags.size()>());
  return tables[translation_table_index(tag)].get();
}

const TranslationTable& reverse_translation_table() {
  static LazyTable<TranslationTable> table(&load_reverse_table);
  return table.get();
}

const TextSet& global_image_list() {
  static LazyTable<TextSet> list(&load_image_list);
  return list.get();
}

const TranslationTable& csb_translations() {
  static LazyTable<TranslationTable> table(&load_csb_translations);
  return table.get();
}

}  // namespace zarvok::app
