#include "zarvok/app/diag/testlog/posix.hpp"

#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace zarvok::app {

std::string errno_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU form returns the text
}

WriteAllResult write_all(int fd, std::string_view bytes) {
  WriteAllResult result;
  while (result.bytes < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + result.bytes, bytes.size() - result.bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno_text(errno);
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
