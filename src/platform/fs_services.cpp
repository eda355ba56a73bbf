#include "platform/fs_services.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "base/strings.hpp"
#include "platform/file_io.hpp"
#include "platform/system_info.hpp"

namespace zarvok::platform {
namespace {

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  return base::parse_uint<std::uint64_t>(base::trim_ascii(s));
}

// The cgroup v2 folder of this process ("0::/user.slice/..."), when there is one.
std::optional<std::filesystem::path> own_cgroup_folder() {
  auto text = read_whole_file("/proc/self/cgroup");
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.starts_with("0::")) {
      std::string rel(line.substr(3));
      while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
      return std::filesystem::path("/sys/fs/cgroup") / rel;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_cgroup_limit(std::string_view text) {
  text = base::trim_ascii(text);
  if (text == "max") return std::nullopt;
  return parse_u64(text);
}

FsMemory apply_cgroup_limit(FsMemory machine, std::uint64_t limit, std::uint64_t current) {
  FsMemory out = machine;
  out.total = std::min(machine.total, limit);
  const std::uint64_t room = limit > current ? limit - current : 0;
  out.available = std::min(machine.available, room);
  return out;
}

std::optional<FsMemory> fs_memory_status() {
  const auto machine = memory_status();
  if (!machine || machine->total_bytes == 0) return std::nullopt;
  FsMemory out{machine->total_bytes, machine->available_bytes};
  if (auto folder = own_cgroup_folder()) {
    if (auto max_text = read_whole_file(*folder / "memory.max")) {
      if (auto limit = parse_cgroup_limit(*max_text)) {
        const auto current_text = read_whole_file(*folder / "memory.current");
        const auto current = current_text ? parse_u64(*current_text) : std::nullopt;
        // Without the current usage the room under the limit is unknown: plan with none.
        out = apply_cgroup_limit(out, *limit, current.value_or(*limit));
      }
    }
  }
  return out;
}

StorageClass classify_block_device(std::string_view disk_name, std::string_view rotational_text) {
  const auto rotational = base::trim_ascii(rotational_text);
  if (rotational == "1") return StorageClass::Rotational;
  if (rotational != "0") return StorageClass::Unknown;
  if (disk_name.starts_with("nvme")) return StorageClass::Nvme;
  return StorageClass::SolidState;
}

StorageClass fs_storage_class(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return StorageClass::Unknown;
  const unsigned maj = major(st.st_dev);
  const unsigned min = minor(st.st_dev);
  if (maj == 0) return StorageClass::Unknown;  // no block device: tmpfs, overlay, network file systems
  std::error_code ec;
  auto dev = std::filesystem::canonical(
      std::filesystem::path("/sys/dev/block") / (std::to_string(maj) + ":" + std::to_string(min)), ec);
  if (ec) return StorageClass::Unknown;
  // A partition's folder sits inside its disk's folder; the queue belongs to the disk.
  if (std::filesystem::exists(dev / "partition", ec)) dev = dev.parent_path();
  const auto rotational = read_whole_file(dev / "queue" / "rotational");
  if (!rotational) return StorageClass::Unknown;
  return classify_block_device(dev.filename().string(), *rotational);
}

void fs_enter_background_io() {
  // ioprio_set(IOPRIO_WHO_PROCESS, this thread, IOPRIO_CLASS_IDLE): glibc has no wrapper.
  constexpr int kWhoProcess = 1;
  constexpr int kClassIdle = 3;
  constexpr int kClassShift = 13;
  (void)::syscall(SYS_ioprio_set, kWhoProcess, 0, kClassIdle << kClassShift);
}

void fs_heap_trim() { ::malloc_trim(0); }

void fs_sequential_hint(int fd) { (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

}  // namespace zarvok::platform
