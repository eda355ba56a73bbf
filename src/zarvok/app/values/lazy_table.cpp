#include "zarvok/app/values/lazy_table.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/embedded.hpp"
#include "base/strings.hpp"
#include "zarvok/app/values/value_conversions.hpp"

namespace zarvok::app {

ValuesResult<base::Json> parse_table_document(std::string_view label, std::string_view text) {
  auto value = base::json_parse(text);
  if (!value) {
    base::JsonError error = std::move(value.error());
    // The reader's wording for anything but white space after the document.
    if (error.message == "The document root must not be followed by other values.")
      error.message = "trailing characters";
    return values_error(ValuesError::Kind::Table, fmt::format("{}: {}", label, json_error_text(std::move(error))));
  }
  return std::move(*value);
}

ValuesResult<base::Json> load_embedded_table(std::string_view label, std::string_view path) {
  const base::EmbeddedFile file = base::embedded_file(path);
  if (!file.found)
    return values_error(ValuesError::Kind::Table, fmt::format("{}: no embedded document {}", label, path));
  return parse_table_document(label, file.text());
}

std::expected<void, std::string> for_each_embedded_row(
    std::string_view label, std::string_view path,
    const std::function<std::expected<void, std::string>(std::string_view line)>& row) {
  const base::EmbeddedFile file = base::embedded_file(path);
  if (!file.found) return std::unexpected(fmt::format("{}: {} is not embedded", label, path));
  std::string_view text = file.text();
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::size_t line_number = 0;
  for (std::string_view line : base::split(text, '\n')) {
    ++line_number;
    if (line.starts_with('#')) continue;
    if (auto done = row(line); !done) {
      return std::unexpected(fmt::format("{}: {} line {}: {}", label, path, line_number, done.error()));
    }
  }
  return {};
}

const base::Json& json_null() {
  static const base::Json null;
  return null;
}

const base::Json& table_get(const base::Json& value, std::string_view key) {
  const base::Json* found = value.find(key);
  return found ? *found : json_null();
}

const base::Json& table_row_by_owned_key(const base::Json& value, std::string key) { return table_get(value, key); }

const base::Json& table_row_by_id(const base::Json& section, std::uint64_t id) {
  return table_row_by_owned_key(section, fmt::format("{}", id));
}

std::optional<std::string_view> table_text(const base::Json& value) {
  if (const std::string* s = value.as_string()) return std::string_view(*s);
  return std::nullopt;
}

std::optional<std::int64_t> table_i64(const base::Json& value) { return value.as_i64(); }

std::optional<std::uint64_t> table_u64(const base::Json& value) {
  const base::JsonNumber* n = value.as_number();
  if (!n || n->text.empty() || n->text[0] == '-') return std::nullopt;
  return value.as_u64();
}

std::optional<double> table_f64(const base::Json& value) { return value.as_f64(); }

std::optional<bool> table_bool(const base::Json& value) {
  if (const bool* b = value.as_bool()) return *b;
  return std::nullopt;
}

JsonTable::JsonTable(base::Json root) : root_(std::move(root)) { index_tree(root_); }

void JsonTable::index_tree(const base::Json& value) {
  // Explicit stack: documents may nest deeply.
  std::vector<const base::Json*> work = {&value};
  while (!work.empty()) {
    const base::Json* v = work.back();
    work.pop_back();
    if (const base::JsonArray* array = v->as_array()) {
      for (const base::Json& item : *array) work.push_back(&item);
    } else if (const base::JsonObject* object = v->as_object()) {
      if (object->size() > kIndexedMembers) {
        auto& index = index_[object->data()];
        index.reserve(object->size());
        // A repeated key cannot occur: the reader keeps one member per key.
        for (std::size_t i = 0; i < object->size(); ++i) index.emplace((*object)[i].key, i);
      }
      for (const base::JsonMember& member : *object) work.push_back(&member.value);
    }
  }
}

const base::Json& JsonTable::get(const base::Json& object, std::string_view key) const {
  const base::JsonObject* members = object.as_object();
  if (!members) return json_null();
  if (members->size() > kIndexedMembers) {
    const auto table = index_.find(members->data());
    if (table != index_.end()) {
      const auto found = table->second.find(key);
      return found == table->second.end() ? json_null() : (*members)[found->second].value;
    }
  }
  return table_get(object, key);
}

const base::Json& JsonTable::row_by_id(const base::Json& section, std::uint64_t id) const {
  char digits[24];
  const auto end = fmt::format_to(digits, "{}", id);
  return get(section, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

ValuesResult<JsonTable> load_json_table(std::string_view label, std::string_view path) {
  auto root = load_embedded_table(label, path);
  if (!root) return std::unexpected(std::move(root.error()));
  return JsonTable(std::move(*root));
}

}  // namespace zarvok::app
