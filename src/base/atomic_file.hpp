// Atomic replacement of a file: the new contents go to a temporary name beside it, are flushed and synced,
// renamed over the target, and the folder is synced. A failure leaves the old file as it was and removes the
// temporary file.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarvok::base {

struct AtomicWriteOptions {
  // Name of the temporary file in the same folder; empty gives "<name>.tmp-<pid>-<counter>".
  std::string temp_name;
  // Permission bits of a newly created file.
  unsigned mode = 0644;
};

// The failing step, the file it failed on and why. `text()` is a short English message naming both, e.g.
// "cannot rename /a/b.tmp-1-0 to /a/b: Permission denied".
struct AtomicWriteError {
  enum class Kind : std::uint8_t {
    NotAFileName,      // the target names no file: "cannot replace <path>: not a file name"
    BadTemporaryName,  // a given temporary name is no plain name: "cannot replace <path>: bad temporary name <name>"
    CreateTemporary,   // "cannot create temporary file <path>: <reason>"
    Write,             // "cannot write <path>: <reason>" (the temporary file)
    Sync,              // "cannot sync <path>: <reason>"
    Close,             // "cannot close <path>: <reason>"
    Rename,            // "cannot rename <path> to <target>: <reason>"
    OpenFolder,        // "cannot open folder <path>: <reason>" (after the rename: the new contents are in place)
    SyncFolder,        // "cannot sync folder <path>: <reason>" (likewise)
  };
  Kind kind = Kind::Write;
  std::filesystem::path path{};    // the target, the temporary file or the folder, as the kind says
  std::filesystem::path target{};  // Rename: the name the temporary file was to take
  std::string temporary_name{};    // BadTemporaryName: the name refused
  int code = 0;                    // the error number of the system call; 0 for the two name refusals

  // The system's text of `code` ("Permission denied"), or what is wrong with a name ("not a file name").
  std::string reason() const;
  std::string text() const;
  friend bool operator==(const AtomicWriteError&, const AtomicWriteError&) = default;
};

std::expected<void, AtomicWriteError> atomic_write_file(const std::filesystem::path& path, std::string_view contents,
                                                        const AtomicWriteOptions& options = {});

}  // namespace zarvok::base

template <>
struct fmt::formatter<zarvok::base::AtomicWriteError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zarvok::base::AtomicWriteError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text(), ctx);
  }
};
