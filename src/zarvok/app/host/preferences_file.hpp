// Editing config.ini: a short list of edits is merged into the file's text line by line (comments, blank lines,
// key order, line endings and other sections stay as they were) and the file is replaced atomically, refusing
// when somebody else changed it in between.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "zarvok/app/host/host_error.hpp"

namespace zarvok::app {

inline constexpr std::size_t kPreferencesSizeLimit = 4 * 1024 * 1024;

// The refusal to write through a symbolic link that leads to no regular file.
inline constexpr std::string_view kLinkToNoFile = "configuration is a link to no regular file";

struct PreferenceEdit {
  enum class Kind { Set, RemoveKey, RemoveSection };
  Kind kind = Kind::Set;
  std::string section;
  std::string key;    // Set and RemoveKey
  std::string value;  // Set

  static PreferenceEdit set(std::string section, std::string key, std::string value) {
    return {Kind::Set, std::move(section), std::move(key), std::move(value)};
  }
  static PreferenceEdit remove_key(std::string section, std::string key) {
    return {Kind::RemoveKey, std::move(section), std::move(key), {}};
  }
  static PreferenceEdit remove_section(std::string section) {
    return {Kind::RemoveSection, std::move(section), {}, {}};
  }
};

// None when the file does not exist; its bytes when it holds at most the size limit.
HostResult<std::optional<std::string>> read_config_text(const std::filesystem::path& path);

// Reads, merges and replaces the file. Writes nothing when the edits change nothing. Editors of the same path,
// in this process or others, take turns through an exclusive lock on `preferences_lock_path`, so none of them
// replaces the file from a text that another has replaced since.
HostResult<void> update_preferences_file(const std::filesystem::path& path, const std::vector<PreferenceEdit>& edits);

HostResult<std::string> merge_preferences(std::string_view text, const std::vector<PreferenceEdit>& edits);

// The side file whose lock serialises the editors of `path`: its name with ".lock" added, in the same folder.
// It stays once made.
std::filesystem::path preferences_lock_path(const std::filesystem::path& path);

// Replaces `target` through a temporary file in its folder. `expected` is what the caller read before editing
// (none: the caller found no file); a target that no longer matches it is left alone (a ConfigChanged error). A target
// that is a symbolic link keeps its link: the file it points to is replaced, and only when it exists and is a regular
// file (else `kLinkToNoFile`).
HostResult<void> write_file_atomic(const std::filesystem::path& target, const std::optional<std::string_view>& expected,
                                   std::string_view contents);

// Removes from `folder` the regular files named "{prefix}{pid}-{counter}{suffix}" (both numbers decimal) whose
// process no longer runs: the temporary files of writers killed mid-write. Files of running processes, links
// and other names stay.
inline constexpr std::string_view kSettingsTemporaryPrefix = ".zarvok-settings-";
inline constexpr std::string_view kSettingsTemporarySuffix = ".tmp";
void remove_dead_writers_files(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix);

bool valid_preference_name(std::string_view name);

// The name of a section header line ("[name]..."), after any byte order marks.
std::optional<std::string_view> section_header_name(std::string_view line);

// The JSON object kept in replay_setting/options; an empty object in every other case.
base::Json read_replay_options(std::string_view config_text);

}  // namespace zarvok::app
