#include "zarvok/app/host/preferences_file.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>

#include "base/strings.hpp"
#include "base/unicode_space.hpp"
#include "base/utf8.hpp"
#include "platform/file_io.hpp"
#include "platform/file_lock.hpp"
#include "zarvok/app/host/settings.hpp"

namespace zarvok::app {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr int kTempAttempts = 16;
std::atomic<std::uint64_t> temp_counter{0};

bool is_blank_piece(std::string_view piece) { return base::trim_unicode_space_start(piece).empty(); }

bool is_comment_piece(std::string_view piece) {
  return piece[0] == '#' || piece[0] == ';' || is_blank_piece(piece) || is_rem_comment(piece);
}

std::optional<std::string> validate(const PreferenceEdit& edit) {
  if (!valid_preference_name(edit.section) || edit.section == "DEFAULT") return "invalid preference section";
  if (edit.kind != PreferenceEdit::Kind::RemoveSection) {
    if (!valid_preference_name(edit.key) || edit.key[0] == '#' || edit.key[0] == ';' ||
        base::ascii_iequals(edit.key, "rem")) {
      return "invalid preference entry";
    }
  }
  // A key whose first word is "rem" would be written as a line that reads back as a comment. Removing one is
  // fine: no such key can be in the file, so nothing changes.
  if (edit.kind == PreferenceEdit::Kind::Set && is_rem_comment(edit.key)) return "invalid preference entry";
  if (edit.kind == PreferenceEdit::Kind::Set &&
      edit.value.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
    return "invalid preference entry";
  }
  return std::nullopt;
}

std::string apply_edit(std::string_view text, const PreferenceEdit& edit, std::string_view eol) {
  std::string out;
  out.reserve(text.size() + edit.key.size() + edit.value.size() + edit.section.size() + 16);
  bool in_section = false;
  std::size_t key_pos = 0;
  bool found = false;
  std::size_t section_end = 0;
  bool seen = false;
  bool skipping = false;

  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view piece = text.substr(pos, end - pos);
    const bool first_piece = pos == 0;
    pos = end;

    // The reader skips byte order marks only at the very start of the text; a later line that starts with one is
    // a key line to it, so it must not open a section here either (the edit would land where no reader finds it).
    const auto header =
        first_piece || !piece.starts_with(kBom) ? section_header_name(piece) : std::optional<std::string_view>{};
    if (header) {
      skipping = false;
      if (in_section) {
        section_end = out.size();
        seen = true;
      }
      in_section = *header == edit.section;
    }
    if (!in_section) {
      out.append(piece);
      continue;
    }
    if (edit.kind == PreferenceEdit::Kind::RemoveSection) continue;
    if (is_comment_piece(piece)) {
      out.append(piece);
      continue;
    }
    if (base::starts_with_unicode_space(piece)) {
      if (!skipping) out.append(piece);
      continue;
    }
    if (header) {
      out.append(piece);
      continue;
    }
    const std::size_t delim = piece.find_first_of("=:");
    if (delim == std::string_view::npos) {
      skipping = false;
      out.append(piece);
      continue;
    }
    if (base::trim_unicode_space_end(piece.substr(0, delim)) == edit.key) {
      skipping = true;
      if (!found) {
        key_pos = out.size();
        found = true;
      }
      continue;
    }
    skipping = false;
    out.append(piece);
  }

  if (edit.kind != PreferenceEdit::Kind::Set) return out;
  const std::string line = fmt::format("{} = {}{}", edit.key, edit.value, eol);
  if (found || seen || in_section) {
    const std::size_t at = found ? key_pos : in_section ? out.size() : section_end;
    std::string insert;
    if (at > 0 && out[at - 1] != '\n') insert.append(eol);
    insert.append(line);
    out.insert(at, insert);
  } else {
    if (!out.empty() && out.back() != '\n') out.append(eol);
    out.append(fmt::format("[{}]{}", edit.section, eol));
    out.append(line);
  }
  return out;
}

}  // namespace

std::filesystem::path preferences_lock_path(const std::filesystem::path& path) {
  std::filesystem::path lock = path;
  lock += ".lock";
  return lock;
}

bool valid_preference_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  if (base::starts_with_unicode_space(name) || base::ends_with_unicode_space(name)) return false;
  return name.find_first_of(std::string_view("\0\n\r:=[]", 7)) == std::string_view::npos;
}

std::optional<std::string_view> section_header_name(std::string_view line) {
  while (line.starts_with(kBom)) line.remove_prefix(kBom.size());
  if (!line.starts_with('[')) return std::nullopt;
  const std::size_t close = line.find(']', 1);
  if (close == std::string_view::npos || close == 1) return std::nullopt;
  return line.substr(1, close - 1);
}

HostResult<std::optional<std::string>> read_config_text(const std::filesystem::path& path) {
  auto bytes = platform::read_file_prefix(path, kPreferencesSizeLimit + 1);
  if (!bytes) {
    if (bytes.error() == ENOENT) return std::optional<std::string>{};
    return host_error(HostError::Kind::ConfigRead, "cannot read configuration: " + bytes.error().text());
  }
  if (bytes->size() > kPreferencesSizeLimit) {
    return host_error(HostError::Kind::ConfigRead, "configuration exceeds limit");
  }
  return std::optional<std::string>(std::move(*bytes));
}

HostResult<std::string> merge_preferences(std::string_view text, const std::vector<PreferenceEdit>& edits) {
  if (text.size() > kPreferencesSizeLimit || ini_parse(text).malformed) {
    return host_error(HostError::Kind::ConfigInvalid, "cannot edit invalid configuration");
  }
  const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string current(text);
  for (const PreferenceEdit& edit : edits) {
    if (auto error = validate(edit)) return host_error(HostError::Kind::ConfigInvalid, std::move(*error));
    current = apply_edit(current, edit, eol);
  }
  if (current.size() > kPreferencesSizeLimit) {
    return host_error(HostError::Kind::ConfigInvalid, "configuration exceeds limit");
  }
  return current;
}

HostResult<void> update_preferences_file(const std::filesystem::path& path, const std::vector<PreferenceEdit>& edits) {
  if (edits.empty()) return {};
  // Editors in other processes read, merge and replace the same file: one at a time, or a replacement made from
  // an older read drops the edits saved in between. A lock file that cannot be made (a missing or read-only
  // folder) leaves the edit to the steps below, which report that folder's failure as before.
  const auto lock =
      platform::lock_file(preferences_lock_path(path), platform::LockMode::exclusive, platform::LockWait::block);
  auto read = read_config_text(path);
  if (!read) return std::unexpected(std::move(read.error()));
  const std::optional<std::string>& original = *read;
  if (original && !base::utf8_valid(*original)) {
    return host_error(HostError::Kind::ConfigInvalid, "configuration is not UTF-8");
  }
  auto merged = merge_preferences(original ? std::string_view(*original) : std::string_view(), edits);
  if (!merged) return std::unexpected(std::move(merged.error()));
  if (original && *merged == *original) return {};
  return write_file_atomic(path, original ? std::optional<std::string_view>(*original) : std::nullopt, *merged);
}

HostResult<void> write_file_atomic(const std::filesystem::path& target_path,
                                   const std::optional<std::string_view>& expected, std::string_view contents) {
  // Replacing a symbolic link by a plain file would cut the player's link: the file it names is replaced.
  // A chain of links that never ends is refused; other lookup failures surface in the steps below.
  auto resolved = platform::resolve_final_path(target_path);
  if (!resolved && resolved.error() == ELOOP) {
    return host_error(HostError::Kind::ConfigWrite, platform::OsError{ELOOP}.text());
  }
  const std::filesystem::path target = resolved ? *resolved : target_path;
  // Through a link only into an existing regular file: a link to nothing would have the file made wherever it
  // points, outside the folder the game was given.
  if (resolved && *resolved != target_path) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return host_error(HostError::Kind::ConfigWrite, std::string(kLinkToNoFile));
    }
  }

  std::optional<mode_t> attributes;
  if (expected) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return host_error(HostError::Kind::ConfigWrite, platform::error_text(errno));
    if ((st.st_mode & 0222) == 0) return host_error(HostError::Kind::ConfigWrite, "configuration is read-only");
    attributes = st.st_mode & 07777;
  }
  if (target.empty() || !target.has_filename()) {
    return host_error(HostError::Kind::ConfigWrite, "configuration has no parent");
  }
  const std::filesystem::path folder = target.parent_path();

  std::filesystem::path temp;
  platform::UniqueFd fd;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kTempAttempts) {
      return host_error(HostError::Kind::ConfigWrite, "cannot create configuration temporary file");
    }
    const std::uint64_t n = temp_counter.fetch_add(1);
    temp = folder / fmt::format("{}{}-{}{}", kSettingsTemporaryPrefix, ::getpid(), n, kSettingsTemporarySuffix);
    auto opened = platform::open_new_file(temp, attributes.value_or(0644));
    if (opened) {
      fd = std::move(*opened);
      break;
    }
    if (opened.error() == EEXIST) continue;
    return host_error(HostError::Kind::ConfigWrite, "cannot prepare configuration: " + opened.error().text());
  }

  const auto fail = [&](HostError error) -> HostResult<void> {
    fd.reset();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  const auto write_error = [](std::string message) {
    return HostError{HostError::Kind::ConfigWrite, std::move(message)};
  };

  if (attributes && ::fchmod(fd.get(), *attributes) != 0) return fail(write_error(platform::error_text(errno)));
  if (auto written = platform::write_fully(fd.get(), contents); !written) {
    return fail(write_error("cannot write configuration: " + written.error().text()));
  }
  // The new bytes must be on the disk before the rename makes them the configuration.
  if (auto synced = platform::sync_file(fd.get()); !synced) {
    return fail(write_error("cannot write configuration: " + synced.error().text()));
  }
  if (auto closed = fd.reset(); !closed) {
    return fail(write_error("cannot write configuration: " + closed.error().text()));
  }

  auto now = read_config_text(target);
  if (!now) return fail(std::move(now.error()));
  const bool unchanged = expected ? (now->has_value() && **now == *expected) : !now->has_value();
  if (!unchanged) {
    return fail(HostError{HostError::Kind::ConfigChanged, "configuration changed concurrently; retry the edit"});
  }

  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return fail(write_error("cannot replace configuration: " + platform::error_text(errno)));
  }
  (void)platform::sync_folder(folder);
  return {};
}

void remove_dead_writers_files(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size()) continue;
    const std::string_view middle =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos) continue;
    const auto pid = base::parse_uint<std::uint32_t>(middle.substr(0, dash));
    if (!pid || *pid == 0 || *pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()) ||
        !base::parse_uint<std::uint64_t>(middle.substr(dash + 1))) {
      continue;
    }
    // A process that still runs may be writing it; a process that cannot be asked (another user's) runs.
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlink(entry.path().c_str());
  }
}

base::Json read_replay_options(std::string_view config_text) {
  const IniDocument doc = ini_parse(config_text);
  if (!doc.malformed) {
    if (auto text = ini_get(doc, "replay_setting", "options")) {
      if (auto json = base::json_parse(*text); json && json->is_object()) return std::move(*json);
    }
  }
  return base::Json::object();
}

}  // namespace zarvok::app
