// OS services under the asset file system: memory figures, the storage class of a folder's device, background
// I/O priority for helper threads, giving freed heap memory back, and read hints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zarvok::platform {

// Memory the asset caches may plan with: physical memory, and what is free of it now (MemAvailable). Inside a
// control group with a memory limit, the limit caps the total and the room left under it caps what is free.
struct FsMemory {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
std::optional<FsMemory> fs_memory_status();

// The limit of a control group's "memory.max" text ("max" or a byte count), when it sets one.
std::optional<std::uint64_t> parse_cgroup_limit(std::string_view text);
// Applies a control group's limit and current usage to the machine's figures.
FsMemory apply_cgroup_limit(FsMemory machine, std::uint64_t limit, std::uint64_t current);

// How the block device under a folder stores its data.
enum class StorageClass : std::uint8_t {
  Rotational,  // the device reports itself rotational (seek penalty)
  SolidState,  // not rotational, and not on an NVMe bus
  Nvme,        // an NVMe namespace
  Unknown,     // no block device behind the folder (network, overlay, memory file systems) or no answer
};
StorageClass fs_storage_class(const std::filesystem::path& folder);
// The decision from what /sys tells about the whole disk: its kernel name and its queue/rotational text.
StorageClass classify_block_device(std::string_view disk_name, std::string_view rotational_text);

// Puts the calling thread's disk reads in the idle class, so the game's own reads go first. Best effort.
void fs_enter_background_io();

// Hands free heap memory back to the system.
void fs_heap_trim();

// Tells the kernel that a descriptor will be read front to back. Best effort.
void fs_sequential_hint(int fd);

}  // namespace zarvok::platform
