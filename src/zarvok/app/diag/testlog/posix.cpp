#include "zarvok/app/diag/testlog/posix.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/file_io.hpp"

namespace zarvok::app {

WriteAllResult write_all(int fd, std::string_view bytes) {
  WriteAllResult result;
  while (result.bytes < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + result.bytes, bytes.size() - result.bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = platform::error_text(errno);
      return result;
    }
    if (n == 0) {
      result.error = "failed to write whole buffer";
      return result;
    }
    result.bytes += static_cast<std::size_t>(n);
  }
  return result;
}

}  // namespace zarvok::app
