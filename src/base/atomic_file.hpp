// Atomic replacement of a file: the new contents go to a temporary name beside it, are flushed and synced,
// renamed over the target, and the folder is synced. A failure leaves the old file as it was and removes the
// temporary file.
#pragma once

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

// The error is a short English message naming the path and the failing step, e.g.
// "cannot rename /a/b.tmp-1-0 to /a/b: Permission denied".
std::expected<void, std::string> atomic_write_file(const std::filesystem::path& path, std::string_view contents,
                                                   const AtomicWriteOptions& options = {});

}  // namespace zarvok::base
