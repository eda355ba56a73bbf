#include "base/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace zarvok::base {

void fatal_message(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zarvok::base
