// Small POSIX helpers of the test-log files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvok::app {

struct WriteAllResult {
  std::size_t bytes = 0;  // bytes written before any error
  std::string error;      // empty on success
};

// Writes every byte, retrying interrupted writes; a write that accepts nothing fails with
// "failed to write whole buffer".
WriteAllResult write_all(int fd, std::string_view bytes);

}  // namespace zarvok::app
