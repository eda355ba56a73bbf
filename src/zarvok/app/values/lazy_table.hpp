// Embedded data tables: whole JSON documents compiled into the program, each parsed once, on first use, into
// a value that lives for the rest of the run. `LazyTable` is the process-wide static of one table; after the
// first read, reads take no lock. Features read rows by key paths and by decimal identifiers; anything absent
// reads as null.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/json.hpp"
#include "base/lazy.hpp"
#include "zarvok/app/values/values_error.hpp"

namespace zarvok::app {

// A process-wide table built by its loader on first use, exactly once; threads that arrive while it is being
// built wait for it, and a loader that fails stops the program with its message. Declare it as a
// function-local or namespace static; the value is never released.
template <class T>
using LazyTable = base::Lazy<T>;

// Forces a table before a read (the name the features use).
template <class T>
inline void force_lazy_table(LazyTable<T>& table) {
  (void)table.get();
}

// ---- loading documents ----

// Errors of reading tables are of kind Table.

// Parses a table document: one JSON value followed only by white space. An error reads
// "<label>: <reader message> at line L column C", e.g. "compiled scope UI: ...".
ValuesResult<base::Json> parse_table_document(std::string_view label, std::string_view text);

// Parses the embedded document at `path` (under data/); a missing document is an error too.
ValuesResult<base::Json> load_embedded_table(std::string_view label, std::string_view path);

// Walks the embedded text table at `path`: one row per line (a last line feed ends the last row), lines that start
// with '#' skipped. `row` gets each row's line; the first error it gives stops the walk and comes back as
// "<label>: <path> line <N>: <error>". A file that is not embedded gives "<label>: <path> is not embedded". The
// lines point into the embedded file, which is kept for the run.
std::expected<void, std::string> for_each_embedded_row(
    std::string_view label, std::string_view path,
    const std::function<std::expected<void, std::string>(std::string_view line)>& row);

// ---- reading rows ----

// The shared null that every missing read gives.
const base::Json& json_null();

// The member under `key` of an object; null for a missing key and for any value that is not an object.
const base::Json& table_get(const base::Json& value, std::string_view key);

// table_get for a key the caller just built (typically a decimal identifier); the key is consumed.
const base::Json& table_row_by_owned_key(const base::Json& value, std::string key);

// The row of a section keyed by a decimal identifier ("0", "4294967295").
const base::Json& table_row_by_id(const base::Json& section, std::uint64_t id);

// Typed reads: nothing when the kind differs or the number does not read as the type (unsigned: digits only;
// integers: no fraction or exponent and in range; float: any number).
std::optional<std::string_view> table_text(const base::Json& value);
std::optional<std::int64_t> table_i64(const base::Json& value);
std::optional<std::uint64_t> table_u64(const base::Json& value);
std::optional<double> table_f64(const base::Json& value);
std::optional<bool> table_bool(const base::Json& value);

// A parsed table document with a hash index over its large objects (row collections keyed by identifiers),
// so that row lookups do not walk thousands of members. Immutable once built; safe to share between threads.
class JsonTable {
 public:
  JsonTable() = default;
  explicit JsonTable(base::Json root);

  const base::Json& root() const { return root_; }
  // The member `key` of `object` (a value inside this table); null when absent or not an object.
  const base::Json& get(const base::Json& object, std::string_view key) const;
  // A member of the root.
  const base::Json& get(std::string_view key) const { return get(root_, key); }
  // The row of `section` keyed by the identifier in decimal.
  const base::Json& row_by_id(const base::Json& section, std::uint64_t id) const;

  // Objects with more members than this get an index.
  static constexpr std::size_t kIndexedMembers = 16;

 private:
  void index_tree(const base::Json& value);

  base::Json root_;
  // Keyed by the address of an object's member storage, which moving the table keeps.
  std::unordered_map<const base::JsonMember*, std::unordered_map<std::string_view, std::size_t>> index_;
};

// The loader of a JSON data table: the embedded document at `path`, with its label for the stop message.
ValuesResult<JsonTable> load_json_table(std::string_view label, std::string_view path);

}  // namespace zarvok::app
