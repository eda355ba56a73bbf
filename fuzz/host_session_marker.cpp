// The previous session's marker and log tail on hostile files. The input is the marker's text, a NUL byte, then
// the session log. Whatever the marker says, reading ends without crashing; when it is understood, the tail is
// the end of the log from the marker's offset (the whole log when the offset lies past its end), at most the
// tail limit.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "zarvok/app/host/session_marker.hpp"

using namespace zarvok::app;

namespace {

// A fresh folder in the temporary folder, removed with everything in it when the input is done (libFuzzer ends
// without running exit handlers, so nothing may outlive one input).
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zk-fuzz-session-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view marker = input.substr(0, nul);
  const std::string_view log = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path();
  write(folder / kSessionMarkerName, marker);
  write(folder / kSessionLogName, log);

  const auto previous = read_previous_session_marker(folder);
  if (!previous) return 0;
  if (previous->label != "queda" && previous->label != "erro") std::abort();
  const std::size_t from = previous->log_offset > log.size() ? 0 : static_cast<std::size_t>(previous->log_offset);
  std::string_view expected = log.substr(from);
  if (expected.size() > kPreviousLogTail) expected = expected.substr(expected.size() - kPreviousLogTail);
  if (previous->log_tail != expected) std::abort();
  return 0;
}
